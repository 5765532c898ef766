// How soon the player's window answers while it exports a heavy movie (1000
// x 700, every frame changing, PNG) through the Export As Avi dialog: a
// thread posts a stamped message to the UI thread every 2 ms, as input
// arrives, and each one's wait until it is handled is taken. Limit: 20 ms
// at the 99th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include "app/player_frame.h"
#include "bench/bench_movie_file.h"
#include "bench/player/player_benchmarks.h"
#include "platform/ui/compression_dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/main_loop.h"
#include "res/resource.h"
#include "vid/vid_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 1000;
constexpr uint32_t kHeight = 700;
constexpr uint32_t kFrames = 150;

// Diagonal bands that move every frame over a shifting palette of 200
// colours: every pixel changes, nothing compresses away.
std::string WriteMovie()
{
    CVidWriter writer(0, {});
    VidPicture picture;
    picture.Width = kWidth;
    picture.Height = kHeight;
    picture.Pixels.resize(kWidth * kHeight);
    picture.Palette.resize(200);
    for (uint32_t i = 0; i < 200; ++i)
        picture.Palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    for (uint32_t f = 0; f < kFrames; ++f) {
        // The remainder keeps each index below 200, inside the palette. One frame on adds 5, so no
        // pixel keeps its index: x = 100, y = 10 gives 100 + 30 + 1 = 131 in frame 0 and 136 in
        // frame 1.
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                picture.Pixels[y * kWidth + x] = uint8_t((x + y * 3 + f * 5 + (x * y >> 9)) % 200);
        // An empty path tells the caller that writing failed.
        if (!writer.AddFrame(picture, 3).Ok())
            return {};
    }
    return SaveBenchMovie(writer, "export-answer");
}

// Takes the stamped messages: how long each one waited.
class CProbe : public QObject
{
public:
    // Qt passes types from QEvent::User up to customEvent.
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 77);
    // The stamp is taken on construction, in the posting thread, so a wait covers the whole time
    // spent in the UI thread's queue.
    struct Stamped : QEvent
    {
        Stamped() : QEvent(kType), Posted(Clock::now()) { }
        Clock::time_point Posted;
    };
    // Needs no lock: the input thread only posts, and Qt delivers in the thread the probe lives
    // in, which also reads the list.
    std::vector<double> WaitsMs;

protected:
    void customEvent(QEvent* event) override
    {
        if (event->type() == kType)
            WaitsMs.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - static_cast<Stamped*>(event)->Posted).count());
    }
};

void WindowAnswerWhileExporting(benchmark::State& state)
{
    const std::string path = WriteMovie();
    if (path.empty()) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    const std::string output = path + ".avi";
    // Both handlers answer in place of a person. This one holds a reference to the local output,
    // so it has to be cleared before the function returns.
    SetFileDialogHandler([&](const FileDialogRequest&) { return std::optional<std::string>(output); });
    SetCompressionDialogHandler([](AVICOMPRESSOPTIONS& options) {
        options.fccType = ICTYPE_VIDEO;
        options.fccHandler = MakeFourCC('M', 'P', 'N', 'G');
        return true;
    });
    CMainLoop loop;
    g_module.RegisterLoop(&loop);
    std::vector<double> waits;
    double seconds = 0;
    {
        // The block destroys the window while the loop is still registered.
        auto frame = std::make_unique<CPlayerFrame>();
        frame->CreateFrameWindow();
        frame->LoadMovieFile("heavy.vid", path);
        CExportDlg& dialog = frame->ExportDialog();
        dialog.Create(frame.get());
        dialog.Window()->show();
        for (auto _ : state) {
            CProbe probe;
            std::atomic<bool> running {true};
            std::thread input([&] {
                while (running) {
                    // postEvent may be called from any thread, and Qt's queue owns the event and
                    // deletes it after delivery.
                    QCoreApplication::postEvent(&probe, new CProbe::Stamped);
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            });
            const auto started = Clock::now();
            // Queued, so that the click happens inside loop.Run() with messages already arriving.
            QTimer::singleShot(
                0, [&] { qobject_cast<QPushButton*>(DialogControl(*dialog.Window(), IDC_BEGIN))->click(); });
            QTimer done;
            QObject::connect(&done, &QTimer::timeout, [&] {
                // IsExporting() is also false before the click has taken effect, so the first 100
                // ms don't count as the end.
                if (!dialog.IsExporting() && Clock::now() - started > std::chrono::milliseconds(100))
                    loop.PostQuit(0);
            });
            done.start(5);
            loop.Run();
            seconds = std::chrono::duration<double>(Clock::now() - started).count();
            // Order matters: stop and join the thread so nothing more is posted, then deliver what
            // is still queued while the probe exists. Otherwise the last messages would be missing
            // from the waits.
            running = false;
            input.join();
            QCoreApplication::sendPostedEvents(&probe);
            waits = probe.WaitsMs;
            if (std::getenv("QUENLO_SHOW_WAITS") != nullptr)
                for (size_t k = 0; k < waits.size(); ++k)
                    if (waits[k] > 10)
                        std::fprintf(stderr, "message %zu of %zu waited %.1f ms\n", k, waits.size(), waits[k]);
        }
        dialog.Window()->close();
    }
    g_module.UnregisterLoop();
    SetFileDialogHandler({});
    SetCompressionDialogHandler({});
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        state.counters["p50_ms"] = waits[waits.size() / 2];
        // With 1000 sorted waits this is index 990. The index stays below the size for any list
        // that isn't empty.
        state.counters["p99_ms"] = waits[waits.size() * 99 / 100];
        state.counters["max_ms"] = waits.back();
        state.counters["messages"] = double(waits.size());
    }
    state.counters["frames/s"] = kFrames / seconds;
    // file_size throws when the file is missing, hence the check.
    state.counters["aviMB"] = std::filesystem::exists(output) ? double(std::filesystem::file_size(output)) / 1e6 : 0;
    std::filesystem::remove(path);
    std::filesystem::remove(output);
}
// One round is one whole export, and the percentiles come from its messages. Real time is used
// because CPU time of the main thread would miss work done elsewhere.
BENCHMARK(WindowAnswerWhileExporting)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return RunPlayerBenchmarks(argc, argv); }
