// Load, decode and render figures of the movie core, each beside its limit
// (loads in real time: a load reads on several threads):
// a plain read of the same bytes, memcpy of one picture per frame. Four
// movies of about 100 MB: the demo's blocks repeated (realistic), every
// frame as fills of 3 and 1-pixel literals over and over (the worst coding
// for decoding and the scan), every frame as literals of 127 pixels, and the
// worst coding again 322 pixels wide, whose rows have padding.
// Goals: load at 2.5 GB/s (realistic) and 2 GB/s (worst case), decoding
// within 10 x memcpy; peak memory of quenlo-tool loading (info) and
// exporting the realistic movie at most 1.2 x its size above the same
// command's peak on the demo (its baseline).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/demo_repeated.h"
#include "playback/frame_renderer.h"
#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 200;
constexpr uint64_t kMovieBytes = 100'000'000;

enum class Kind
{
    Realistic,
    WorstCase,
    Literals,
    WorstCasePadded
};

uint16_t WidthOf(Kind kind) { return kind == Kind::WorstCasePadded ? 322 : kWidth; }

uint32_t PixelsOf(Kind kind) { return uint32_t(WidthOf(kind)) * kHeight; }

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

std::vector<uint8_t> Header(uint16_t frames, uint16_t width)
{
    std::vector<uint8_t> out = {'V', 'I', 'D', 0, 0};
    Put16(out, frames);
    Put16(out, width);
    Put16(out, kHeight);
    Put16(out, 6);
    Put16(out, 0);
    return out;
}

// The demo's blocks again and again, to about kMovieBytes.
std::vector<uint8_t> RealisticMovie() { return DemoRepeated(kMovieBytes / DemoRepeated(1).size() + 1); }

// A palette up front, then per frame a tick's worth of sound and a run frame.
std::vector<uint8_t> CodedMovie(Kind kind)
{
    std::mt19937 random(7);
    const uint32_t pixels = PixelsOf(kind);
    std::vector<uint8_t> frame = {3, 0, 0};
    for (uint32_t p = 0; p < pixels;) {
        if (kind != Kind::Literals) {  // 322 x 200 is a multiple of 4 too
            frame.insert(frame.end(), {0x83, uint8_t(random()), 1, uint8_t(random())});
            p += 4;
        } else {
            const uint32_t n = std::min<uint32_t>(127, pixels - p);
            frame.push_back(uint8_t(n));
            for (uint32_t i = 0; i < n; ++i)
                frame.push_back(uint8_t(random()));
            p += n;
        }
    }
    const auto frames = uint16_t(kMovieBytes / (frame.size() + 1113));
    std::vector<uint8_t> out = Header(frames, WidthOf(kind));
    out.push_back(2);
    for (int i = 0; i < 768; ++i)
        out.push_back(uint8_t(random() & 63));
    for (uint16_t f = 0; f < frames; ++f) {
        out.push_back(f == 0 ? 124 : 125);
        if (f == 0)
            out.insert(out.end(), {0, 0, 0});
        Put16(out, 1110);
        for (int i = 0; i < 1110; ++i)
            out.push_back(uint8_t(128 + (random() & 15)));
        frame[3 + 1] = uint8_t(f);  // each frame a little different
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// Written once per process into the temporary folder.
const std::string& MoviePath(Kind kind)
{
    static std::string paths[4];
    std::string& path = paths[int(kind)];
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path()
                / ("quenlo-bench-" + std::to_string(::getpid()) + "-" + std::to_string(int(kind)) + ".vid"))
                   .string();
        const std::vector<uint8_t> bytes = kind == Kind::Realistic ? RealisticMovie() : CodedMovie(kind);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::atexit([] {
            for (const std::string& p : paths)
                if (!p.empty())
                    std::filesystem::remove(p);
        });
    }
    return path;
}

void BM_LoadMovie(benchmark::State& state, Kind kind)
{
    const std::string& path = MoviePath(kind);
    const auto size = std::filesystem::file_size(path);
    CVidMovie movie;
    for (auto _ : state) {
        const VidLoadResult result = movie.Load(path.c_str());
        if (result.Status != VidLoadStatus::Ok)
            state.SkipWithError("load failed");
        auto frames = movie.Frames().Count;  // DoNotOptimize wants a non-const value
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

// The limit for loading: reading the same bytes into memory once.
void BM_PlainRead(benchmark::State& state, Kind kind)
{
    const std::string& path = MoviePath(kind);
    const auto size = std::filesystem::file_size(path);
    std::vector<char> buffer(size);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(buffer.data(), 1, size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}

// Every frame of the movie (up to 2000) into a picture surface.
void BM_DecodeEveryFrame(benchmark::State& state, Kind kind)
{
    CVidMovie movie;
    movie.Load(MoviePath(kind).c_str());
    CPictureSurface surface(WidthOf(kind), kHeight);
    surface.Create(WidthOf(kind), kHeight);
    const uint32_t count = std::min(movie.Frames().Count, 2000u);
    for (auto _ : state)
        for (uint32_t i = 0; i < count; ++i)
            DecodeEntry(movie.Frames()[i], surface);
    state.SetItemsProcessed(int64_t(state.iterations() * count));
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * count * PixelsOf(kind),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The limit for decoding: one memcpy of a picture per frame, from the same
// file bytes, so both read cold-ish data.
void BM_MemcpyPerFrame(benchmark::State& state, Kind kind)
{
    CVidMovie movie;
    movie.Load(MoviePath(kind).c_str());
    const uint32_t pixels = PixelsOf(kind);
    std::vector<uint8_t> picture(pixels);
    const uint32_t count = std::min(movie.Frames().Count, 2000u);
    const uint8_t* end = movie.File().Blocks()[movie.File().Blocks().Count - 1]->Bytes;
    for (auto _ : state) {
        for (uint32_t i = 0; i < count; ++i) {
            // A picture's worth of the frame's bytes and what follows them.
            const uint8_t* from = movie.Frames()[i].Block->Codes();
            std::memcpy(picture.data(), from + pixels <= end ? from : end - pixels, pixels);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * count));
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * count * pixels,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#define QUENLO_MOVIE_BENCHMARKS(kind)                                                                                  \
    BENCHMARK_CAPTURE(BM_LoadMovie, kind, Kind::kind)->Unit(benchmark::kMillisecond)->UseRealTime();                   \
    BENCHMARK_CAPTURE(BM_PlainRead, kind, Kind::kind)->Unit(benchmark::kMillisecond)->UseRealTime();                   \
    BENCHMARK_CAPTURE(BM_DecodeEveryFrame, kind, Kind::kind)->Unit(benchmark::kMillisecond);                           \
    BENCHMARK_CAPTURE(BM_MemcpyPerFrame, kind, Kind::kind)->Unit(benchmark::kMillisecond);
QUENLO_MOVIE_BENCHMARKS(Realistic)
QUENLO_MOVIE_BENCHMARKS(WorstCase)
QUENLO_MOVIE_BENCHMARKS(Literals)
BENCHMARK_CAPTURE(BM_DecodeEveryFrame, WorstCasePadded, Kind::WorstCasePadded)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MemcpyPerFrame, WorstCasePadded, Kind::WorstCasePadded)->Unit(benchmark::kMillisecond);

// Peak resident memory (kB) of quenlo-tool running `arguments`: its VmHWM,
// read while it runs. (The rusage of a child counts the memory of its
// parent at the fork as its own.) A run shorter than a reading counts 0.
long ToolPeakKb(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), QUENLO_TOOL_PATH);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    long peak = 0;
    for (;;) {
        int code = 0;
        const pid_t done = waitpid(child, &code, WNOHANG);
        if (done == child)
            return WIFEXITED(code) && WEXITSTATUS(code) == 0 ? peak : -1;
        // Until its exec the child is a copy of this process: not counted.
        std::ifstream in(status);
        bool tool = false;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("Name:", 0) == 0)
                tool = line.find("quenlo-tool") != std::string::npos;
            else if (tool && line.rfind("VmHWM:", 0) == 0)
                peak = std::max(peak, std::strtol(line.c_str() + 6, nullptr, 10));
        }
        usleep(500);
    }
}

// `command` is "info" or "export CODEC".
void BM_ToolPeakMemory(benchmark::State& state, const std::string& command)
{
    const std::string& path = MoviePath(Kind::Realistic);
    const std::string output = path + ".avi";
    const auto arguments = [&](const std::string& movie) {
        if (command == "info")
            return std::vector<std::string> {"info", movie};
        return std::vector<std::string> {"export", movie, output, "--codec", command.substr(7)};
    };
    long peak = 0;
    long baseline = 0;
    for (auto _ : state) {
        peak = ToolPeakKb(arguments(path));
        baseline = ToolPeakKb(arguments(QUENLO_SOURCE_DIR "/samples/demo.vid"));
        if (peak < 0 || baseline < 0)
            state.SkipWithError("quenlo-tool failed");
    }
    std::filesystem::remove(output);
    const double fileMb = double(std::filesystem::file_size(path)) / 1e6;
    state.counters["fileMB"] = fileMb;
    state.counters["peakMB"] = double(peak) * 1024 / 1e6;
    state.counters["baselineMB"] = double(baseline) * 1024 / 1e6;
    state.counters["x_file"] = (double(peak - baseline) * 1024 / 1e6) / fileMb;
}
BENCHMARK_CAPTURE(BM_ToolPeakMemory, info, std::string("info"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolPeakMemory, export_dib, std::string("export dib"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolPeakMemory, export_png, std::string("export png"))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Rendering a decoded picture to 24 bits, then copying it out as a DIB.
void BM_RenderAndCopyOut(benchmark::State& state)
{
    CVidMovie movie;
    movie.Load(MoviePath(Kind::Literals).c_str());
    CFrameRenderer renderer(movie);
    for (auto _ : state) {
        renderer.RenderCurrent();
        const std::vector<uint8_t> dib = renderer.Surface().CopyOutDib();
        benchmark::DoNotOptimize(dib.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RenderAndCopyOut);

}  // namespace
