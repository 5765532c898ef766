// Move back through the main window (offscreen) at frame N of a 10,000-frame
// 320 x 200 movie, after the movie was played forward to N: the step replays
// from the nearest checkpoint before it. Limit: 5 ms a step.
// Beside it, the seek bar: from a move of the slider to anywhere in the movie
// to the picture painted, on the movie whose every pixel changes each frame.
// Limit: 16 ms at the 99th percentile (the counter p99ms), beside Advance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QStatusBar>

#include "app/player_frame.h"
#include "app/seek_bar.h"
#include "bench/bench_movie_file.h"
#include "bench/player/player_benchmarks.h"
#include "platform/ui/main_loop.h"
#include "res/resource.h"
#include "vid/vid_writer.h"

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kFrames = 10000;
constexpr uint32_t kSide = 64;

enum class Content
{
    MovingSquare,
    EveryPixelChanges
};

// A 64 x 64 square moving over a still background (what cartoons do: the
// writer codes it with delta codes from its first row), or horizontal bands
// whose every pixel changes each frame (the whole picture in fill codes).
// A new palette every 100 frames.
std::string WriteMovie(Content content)
{
    CVidWriter writer(0, {});
    VidPicture picture;
    picture.Width = kWidth;
    picture.Height = kHeight;
    picture.Pixels.assign(kWidth * kHeight, 0);
    for (uint32_t f = 0; f < kFrames; ++f) {
        if (f % 100 == 0) {
            picture.Palette.resize(256);
            for (uint32_t i = 0; i < 256; ++i)
                picture.Palette[i] = {uint8_t(i + f), uint8_t(i * 3), uint8_t(255 - i)};
        }
        if (content == Content::EveryPixelChanges) {
            for (uint32_t y = 0; y < kHeight; ++y)
                std::fill_n(&picture.Pixels[y * kWidth], kWidth, uint8_t(y / 8 + f));
        } else {
            const uint32_t x0 = (f * 3) % (kWidth - kSide);
            const uint32_t y0 = (f * 2) % (kHeight - kSide);
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x)
                    picture.Pixels[(y0 + y) * kWidth + x0 + x] = uint8_t(f + x + y);
        }
        if (!writer.AddFrame(picture, 1).Ok())
            return {};
    }
    return SaveBenchMovie(writer, "move-back-" + std::to_string(int(content)));
}

void MoveBackAt(benchmark::State& state, Content content)
{
    const std::string path = WriteMovie(content);
    if (path.empty()) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    const auto at = uint32_t(state.range(0));
    CMainLoop loop;
    g_module.RegisterLoop(&loop);
    {
        auto frame = std::make_unique<CPlayerFrame>();
        frame->CreateFrameWindow();
        frame->LoadMovieFile("long.vid", path);
        QAction* back = frame->CommandAction(ID_MOVE_BACK);
        QAction* advance = frame->CommandAction(ID_ADVANCE);
        for (uint32_t n = 1; n < at; ++n)
            advance->trigger();  // played forward, as a person would
        for (auto _ : state) {
            back->trigger();
            state.PauseTiming();
            advance->trigger();
            state.ResumeTiming();
        }
        state.counters["frames"] = double(frame->Movie().Frames().Count);
        state.counters["fileMB"] = double(std::filesystem::file_size(path)) / 1e6;
    }
    g_module.UnregisterLoop();
    std::filesystem::remove(path);
}

// The 99th percentile of the times, in ms, as a counter beside the mean.
void ReportPercentile(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p99ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["limitms"] = 16;
}

// `step` moves the shown window's picture; each round is timed up to the
// picture painted.
template <typename Step> void TimePaintedSteps(benchmark::State& state, Step step)
{
    const std::string path = WriteMovie(Content::EveryPixelChanges);
    if (path.empty()) {
        state.SkipWithError("the movie could not be written");
        return;
    }
    CMainLoop loop;
    g_module.RegisterLoop(&loop);
    {
        auto frame = std::make_unique<CPlayerFrame>();
        frame->CreateFrameWindow();
        frame->show();
        frame->LoadMovieFile("long.vid", path);
        QApplication::processEvents();
        auto& view = const_cast<CPlayerView&>(frame->View());
        std::vector<double> times;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            step(*frame);
            view.repaint();
            times.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        ReportPercentile(state, times);
        state.counters["frames"] = double(frame->Movie().Frames().Count);
    }
    g_module.UnregisterLoop();
    std::filesystem::remove(path);
}

// The slider set anywhere, as a click or a drag sets it.
void SeekBarMove(benchmark::State& state)
{
    std::mt19937 random(7);
    TimePaintedSteps(state, [&random](CPlayerFrame& frame) {
        CSeekBar* bar = frame.StatusBarWindow()->findChild<CSeekBar*>();
        bar->setValue(int(random() % uint32_t(bar->maximum() + 1)));
    });
}

// One frame on, for comparison: a decode and a paint.
void Advance(benchmark::State& state)
{
    TimePaintedSteps(state, [](CPlayerFrame& frame) { frame.CommandAction(ID_ADVANCE)->trigger(); });
}

BENCHMARK(SeekBarMove)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK(Advance)->Unit(benchmark::kMillisecond)->Iterations(2000);
BENCHMARK_CAPTURE(MoveBackAt, MovingSquare, Content::MovingSquare)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MoveBackAt, EveryPixelChanges, Content::EveryPixelChanges)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunPlayerBenchmarks(argc, argv); }
