// Load, decode and render figures of the movie core, each beside its limit:
// a plain read of the same bytes, memcpy of one picture per frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "playback/frame_renderer.h"
#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

constexpr uint16_t kWidth = 320;
constexpr uint16_t kHeight = 200;
constexpr uint32_t kPixels = uint32_t(kWidth) * kHeight;

void Put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A literal-heavy movie: every frame run-coded as literals of 127 random
// pixels, with a tick's worth of sound per frame and a palette up front.
std::vector<uint8_t> LiteralMovie(uint16_t frames)
{
    std::mt19937 random(7);
    std::vector<uint8_t> out = {'V', 'I', 'D', 0, 0};
    Put16(out, frames);
    Put16(out, kWidth);
    Put16(out, kHeight);
    Put16(out, 6);
    Put16(out, 0);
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
        out.push_back(3);
        Put16(out, 0);
        for (uint32_t p = 0; p < kPixels;) {
            const uint32_t n = std::min<uint32_t>(127, kPixels - p);
            out.push_back(uint8_t(n));
            for (uint32_t i = 0; i < n; ++i)
                out.push_back(uint8_t(random()));
            p += n;
        }
    }
    return out;
}

// Written once per process into the temporary folder.
const std::string& MoviePath(uint16_t frames)
{
    static std::string path;
    static uint16_t written = 0;
    if (written != frames) {
        path = (std::filesystem::temp_directory_path() / ("quenlo-bench-" + std::to_string(::getpid()) + ".vid")).string();
        const std::vector<uint8_t> bytes = LiteralMovie(frames);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        written = frames;
    }
    return path;
}

constexpr uint16_t kLargeMovieFrames = 1540;   // about 100 MB
constexpr uint16_t kSmallMovieFrames = 200;

void BM_LoadMovie(benchmark::State& state)
{
    const std::string& path = MoviePath(kLargeMovieFrames);
    const auto size = std::filesystem::file_size(path);
    CVidMovie movie;
    for (auto _ : state) {
        const VidLoadResult result = movie.Load(path.c_str());
        if (result.Status != VidLoadStatus::Ok)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(movie.Frames().Count);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_LoadMovie)->Unit(benchmark::kMillisecond);

// The limit for loading: reading the same bytes into memory once.
void BM_PlainRead(benchmark::State& state)
{
    const std::string& path = MoviePath(kLargeMovieFrames);
    const auto size = std::filesystem::file_size(path);
    std::vector<char> buffer(size);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        const size_t got = std::fread(buffer.data(), 1, size, f);
        std::fclose(f);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * size));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_DecodeEveryFrame(benchmark::State& state)
{
    CVidMovie movie;
    movie.Load(MoviePath(kSmallMovieFrames).c_str());
    CPictureSurface surface(kWidth, kHeight);
    surface.Create(kWidth, kHeight);
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    for (auto _ : state)
        for (uint32_t i = 0; i < frames.Count; ++i)
            DecodeEntry(frames[i], surface);
    state.SetItemsProcessed(int64_t(state.iterations() * frames.Count));
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * frames.Count * kPixels,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeEveryFrame)->Unit(benchmark::kMillisecond);

// The limit for decoding: one memcpy of a picture per frame, from the same
// file bytes, so both read cold-ish data.
void BM_MemcpyPerFrame(benchmark::State& state)
{
    CVidMovie movie;
    movie.Load(MoviePath(kSmallMovieFrames).c_str());
    std::vector<uint8_t> picture(kPixels);
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    for (auto _ : state) {
        for (uint32_t i = 0; i < frames.Count; ++i) {
            std::memcpy(picture.data(), frames[i].Block->Codes(), kPixels);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * frames.Count));
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * frames.Count * kPixels,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MemcpyPerFrame)->Unit(benchmark::kMillisecond);

// Rendering a decoded picture to 24 bits, then copying it out as a DIB.
void BM_RenderAndCopyOut(benchmark::State& state)
{
    CVidMovie movie;
    movie.Load(MoviePath(kSmallMovieFrames).c_str());
    CFrameRenderer renderer(movie);
    for (auto _ : state) {
        renderer.RenderCurrent();
        const std::vector<uint8_t> dib = renderer.Surface().CopyOutDib();
        benchmark::DoNotOptimize(dib.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RenderAndCopyOut);

} // namespace
