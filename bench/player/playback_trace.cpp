// bench_playback_trace FILE.vid [TRACE.csv]
// Plays the movie once to its end in the main window, as the player does,
// and prints how late each frame was shown against when it was due (clock
// base + the frame's Start), the drift from start to end, and the process's
// CPU time over the wall time while playing. TRACE.csv gets one line per
// frame shown. When SDL's disk driver writes the sound to SDL_DISKAUDIOFILE,
// the file is checked against the movie's track afterwards.
// Run it on a real display or under Xvfb (scripts/playback-figures does).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QTimer>

#include "app/player_frame.h"
#include "platform/ui/main_loop.h"
#include "res/resource.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Shown
{
    int Number;  // 1-based frame number from the title
    double At;  // µs since the trace's clock origin
    double PaintedAt = -1;
};

double CpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(std::lround(q * double(v.size() - 1)))];
}

// Records every frame shown (each changes the title) and the paint after it.
class CShowRecorder : public QObject
{
public:
    CShowRecorder(CPlayerFrame& frame, Clock::time_point origin) : m_frame(frame), m_origin(origin)
    {
        frame.installEventFilter(this);
        const_cast<CPlayerView&>(frame.View()).installEventFilter(this);
    }

    std::vector<Shown> Frames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const double at = std::chrono::duration<double, std::micro>(Clock::now() - m_origin).count();
        if (watched == &m_frame && event->type() == QEvent::WindowTitleChange) {
            const QString title = m_frame.windowTitle();
            const qsizetype slash = title.lastIndexOf(" / ");
            const qsizetype dash = title.lastIndexOf(" - ", slash);
            if (slash > 0 && dash > 0)
                Frames.push_back({title.mid(dash + 3, slash - dash - 3).toInt(), at});
        } else if (event->type() == QEvent::Paint && !Frames.empty() && Frames.back().PaintedAt < 0) {
            Frames.back().PaintedAt = at;
        }
        return false;
    }

private:
    CPlayerFrame& m_frame;
    Clock::time_point m_origin;
};

// What the device played (the disk driver's file) against the track: the
// track from its first sound byte should follow the leading silence.
void CheckSound(const std::vector<uint8_t>& track, const char* playedPath)
{
    std::ifstream in(playedPath, std::ios::binary);
    const std::vector<uint8_t> played {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto silent = [](uint8_t b) { return b == 0x80; };
    const auto trackFrom = std::find_if_not(track.begin(), track.end(), silent);
    const auto playedFrom = std::find_if_not(played.begin(), played.end(), silent);
    const size_t n = size_t(track.end() - trackFrom);
    const size_t have = size_t(played.end() - playedFrom);
    const size_t same = size_t(std::mismatch(trackFrom, track.end(), playedFrom, played.end()).first - trackFrom);
    std::printf("sound: %zu of %zu track bytes played in order%s\n", same, n,
                same == n && have >= n ? ", byte for byte" : " (MISMATCH)");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_playback_trace FILE.vid [TRACE.csv]\n");
        return 1;
    }
    const std::string path = argv[1];
    const char* csvPath = argc > 2 ? argv[2] : nullptr;

    QApplication app(argc, argv);
    g_module.Init();
    CMainLoop loop;
    g_module.RegisterLoop(&loop);

    const Clock::time_point origin = Clock::now();
    std::vector<Shown> shown;
    std::vector<uint64_t> starts;  // samples, by frame index
    std::vector<uint8_t> track;
    int64_t clockBase = -1;  // ms of the trace's clock
    bool baseWanted = false;
    double wall = 0, cpu = 0;
    {
        auto frame = std::make_unique<CPlayerFrame>();
        if (!frame->CreateFrameWindow())
            return 2;
        frame->show();
        frame->LoadMovieFile(std::filesystem::path(path).filename().string(), path);
        const CVidMovie& movie = frame->Movie();
        if (movie.Frames().Count < 2) {
            std::fprintf(stderr, "bench_playback_trace: %s: no movie of two frames or more\n", path.c_str());
            return 2;
        }
        for (uint32_t i = 0; i < movie.Frames().Count; ++i)
            starts.push_back(movie.Frames()[i].Start);
        track.assign(movie.SoundTrack().Data, movie.SoundTrack().Data + movie.SoundTrack().Length);

        // The process clock with the trace's origin: the same milliseconds,
        // and the first one read after Play is the clock base.
        CPlayerFrame::PlaybackServices services = frame->PlaybackServicesInUse();
        services.Clock = [&] {
            const uint32_t now =
                uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - origin).count());
            if (baseWanted) {
                clockBase = now;
                baseWanted = false;
            }
            return now;
        };
        frame->SetPlaybackServices(services);
        CShowRecorder recorder(*frame, origin);

        Clock::time_point playAt;
        double cpuAtPlay = 0;
        QTimer::singleShot(1000, [&] {
            recorder.Frames.clear();
            playAt = Clock::now();
            cpuAtPlay = CpuSeconds();
            baseWanted = true;
            frame->CommandAction(ID_PLAY)->trigger();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (clockBase >= 0 && !frame->IsPlaying()) {
                wall = std::chrono::duration<double>(Clock::now() - playAt).count();
                cpu = CpuSeconds() - cpuAtPlay;
                loop.PostQuit(0);
            }
        });
        poll.start(20);
        loop.Run();
        shown = recorder.Frames;
    }
    g_module.UnregisterLoop();

    // Lateness of every frame a tick showed (the first is shown by Play).
    std::vector<double> late, paintLate;
    std::FILE* csv = csvPath != nullptr ? std::fopen(csvPath, "w") : nullptr;
    if (csv != nullptr)
        std::fprintf(csv, "number,due_ms,shown_ms,late_ms,painted_late_ms\n");
    for (const Shown& s : shown) {
        const double due = double(clockBase + MsFromOffset(starts[size_t(s.Number - 1)])) * 1000;
        const double l = (s.At - due) / 1000;
        const double p = s.PaintedAt < 0 ? NAN : (s.PaintedAt - due) / 1000;
        if (csv != nullptr)
            std::fprintf(csv, "%d,%.3f,%.3f,%.3f,%.3f\n", s.Number, due / 1000, s.At / 1000, l, p);
        if (s.Number == 1)
            continue;
        late.push_back(l);
        if (!std::isnan(p))
            paintLate.push_back(p);
    }
    if (csv != nullptr)
        std::fclose(csv);
    if (late.size() < 10) {
        std::fprintf(stderr, "bench_playback_trace: only %zu frames were shown\n", late.size());
        return 2;
    }
    const size_t tenth = late.size() / 10;
    const std::vector<double> first(late.begin(), late.begin() + long(tenth));
    const std::vector<double> last(late.end() - long(tenth), late.end());
    std::printf("frames: %zu in the movie, %zu shown by ticks, %zu decoded without being shown\n", starts.size(),
                late.size(), starts.size() - 1 - late.size());
    std::printf("lateness when shown: median %.2f ms, p99 %.2f ms, max %.2f ms (goal: median <= 2, p99 <= 10)\n",
                Percentile(late, 0.5), Percentile(late, 0.99), Percentile(late, 1.0));
    std::printf("lateness when painted: median %.2f ms, p99 %.2f ms\n", Percentile(paintLate, 0.5),
                Percentile(paintLate, 0.99));
    std::printf("drift: median lateness %.2f ms over the first tenth, %.2f ms over the last\n", Percentile(first, 0.5),
                Percentile(last, 0.5));
    std::printf("cpu: %.3f s over %.2f s of playing = %.2f%% of one core (goal <= 2%%)\n", cpu, wall, 100 * cpu / wall);
    if (const char* played = std::getenv("SDL_DISKAUDIOFILE");
        played != nullptr && qgetenv("SDL_AUDIODRIVER") == "disk")
        CheckSound(track, played);
    return 0;
}
