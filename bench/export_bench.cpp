// Export speed of samples/demo.vid (320 x 200, 240 frames, 24 s of sound)
// per compressor in frames per second, on one worker and on 2, 4 and 8,
// each beside its limit: the bare compressor encoding the same 24-bit
// pictures in a loop on one thread and writing what it makes to a file (for
// dib: a bare write of the pictures; dib runs on 1 and 8 only, which must
// not differ: its pictures are made on one thread whatever the count).
// Goals: dib within 10% of its limit; png and mjpeg at least 0.6 x the
// workers' count times their one-worker speed. PngSettings/* measure the
// PNG compressor's choices on the same pictures (ms a frame, bytes a frame).
//
// `bench_export_bench --peer-input DIR [TIMES]` writes the demo TIMES over
// as a movie and as raw pictures and sound for bench/gst_peer.sh instead of
// running the benchmarks.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <png.h>

#include "tests/support/demo_repeated.h"
#include "export/export_job.h"
#include "platform/avifile/compressors.h"
#include "vid/movie.h"

namespace {

constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');
constexpr FOURCC kMpng = MakeFourCC('M', 'P', 'N', 'G');

const CVidMovie& Demo()
{
    static CVidMovie movie;
    if (!movie.File().IsLoaded() && movie.Load(QUENLO_SOURCE_DIR "/samples/demo.vid").Status != VidLoadStatus::Ok) {
        std::fprintf(stderr, "cannot load samples/demo.vid\n");
        std::exit(1);
    }
    return movie;
}

// The 24-bit pictures the export writes, one per frame, in order.
const std::vector<std::vector<uint8_t>>& DemoPictures()
{
    static std::vector<std::vector<uint8_t>> pictures;
    if (!pictures.empty())
        return pictures;
    CFrameRenderer renderer(Demo());
    const uint32_t bytes = renderer.Info().biSizeImage;
    for (uint32_t tick = 0;;) {
        DIBSECTION section {};
        GetObjectA(renderer.Bitmap(), int(sizeof section), &section);
        const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
        pictures.emplace_back(bits, bits + bytes);
        if (!renderer.NextFrame(tick))
            break;
    }
    return pictures;
}

std::string OutputPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("quenlo-bench-") + std::to_string(::getpid()) + name))
        .string();
}

// Each round writes a new file, the last one removed untimed: writing over a
// file makes the file system free the old one's blocks (tens of ms at these
// sizes, however the file is written), which is neither the export's work nor
// its peer's.
void RemoveUntimed(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
}

void Export(benchmark::State& state, FOURCC handler)
{
    const CVidMovie& movie = Demo();
    const std::string path = OutputPath(".avi");
    CExportJob job(movie);
    job.SetWorkers(uint32_t(state.range(0)));
    AVICOMPRESSOPTIONS options = DefaultExportOptions();
    options.fccHandler = handler;
    for (auto _ : state) {
        RemoveUntimed(state, path);
        if (job.BeginExport(path, &options).Result < 0) {
            state.SkipWithError("BeginExport failed");
            break;
        }
        while (!job.Step().Done) { }
        if (job.Finish().Result < 0) {
            state.SkipWithError("Finish failed");
            break;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(movie.Frames().Count), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

void BareCompressor(benchmark::State& state, FOURCC handler)
{
    const std::vector<std::vector<uint8_t>>& pictures = DemoPictures();
    CFrameRenderer renderer(Demo());
    auto compressor = MakeAviCompressor(handler, 10000);
    BITMAPINFOHEADER format {};
    compressor->Begin(renderer.Info(), format);
    const std::string path = OutputPath(".raw");
    for (auto _ : state) {
        RemoveUntimed(state, path);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (const std::vector<uint8_t>& picture : pictures) {
            const uint8_t* sample = nullptr;
            uint32_t bytes = 0;
            compressor->Compress(picture.data(), sample, bytes);
            if (::write(file, sample, bytes) != ssize_t(bytes))
                state.SkipWithError("write failed");
        }
        ::close(file);
    }
    state.counters["frames/s"] =
        benchmark::Counter(double(pictures.size()), benchmark::Counter::kIsIterationInvariantRate);
    std::filesystem::remove(path);
}

BENCHMARK_CAPTURE(Export, dib, comptypeDIB)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BareCompressor, dib, comptypeDIB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Export, mjpeg, kMjpg)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BareCompressor, mjpeg, kMjpg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Export, png, kMpng)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BareCompressor, png, kMpng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The PNG compressor's choices: palette or RGB, libpng's filters, zlib's level.
void PngSettingsOf(benchmark::State& state)
{
    PngSettings settings;
    settings.Palette = state.range(0) != 0;
    settings.Filters = int(state.range(1));
    settings.Level = int(state.range(2));
    const std::vector<std::vector<uint8_t>>& pictures = DemoPictures();
    CFrameRenderer renderer(Demo());
    auto compressor = MakePngCompressor(settings);
    BITMAPINFOHEADER format {};
    compressor->Begin(renderer.Info(), format);
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const std::vector<uint8_t>& picture : pictures) {
            const uint8_t* sample = nullptr;
            uint32_t size = 0;
            compressor->Compress(picture.data(), sample, size);
            bytes += size;
        }
    }
    state.counters["ms/frame"] = benchmark::Counter(
        double(pictures.size()) / 1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["bytes/frame"] = double(bytes) / double(pictures.size());
}
BENCHMARK(PngSettingsOf)
    ->ArgNames({"palette", "filters", "level"})
    ->ArgsProduct({{1, 0},
                   {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_FILTER_PAETH, PNG_ALL_FILTERS},
                   {1, 3, 4, 5, 6, 9}})
    ->Unit(benchmark::kMillisecond);

// The demo `times` over: movie.vid the movie, frames.bgr its pictures
// top-down (as raw video has them), sound.u8 its track, frames.txt the
// frame count.
int WritePeerInput(const std::filesystem::path& dir, uint64_t times)
{
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> bytes = DemoRepeated(times);
    std::ofstream(dir / "movie.vid", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    CVidMovie movie;
    if (movie.Load((dir / "movie.vid").c_str()).Status != VidLoadStatus::Ok)
        return 1;
    CFrameRenderer renderer(movie);
    const uint32_t stride = renderer.Info().biSizeImage / renderer.Surface().Height();
    std::ofstream frames(dir / "frames.bgr", std::ios::binary);
    uint32_t count = 0;
    for (uint32_t tick = 0;; ++count) {
        DIBSECTION section {};
        GetObjectA(renderer.Bitmap(), int(sizeof section), &section);
        const auto* bits = static_cast<const char*>(section.dsBm.bmBits);
        for (size_t row = renderer.Surface().Height(); row-- > 0;)
            frames.write(bits + row * stride, stride);
        if (!renderer.NextFrame(tick))
            break;
    }
    const CByteBuffer& track = movie.SoundTrack();
    std::ofstream(dir / "sound.u8", std::ios::binary).write(reinterpret_cast<const char*>(track.Data), track.Length);
    std::ofstream(dir / "frames.txt") << count + 1 << "\n";
    return frames ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--peer-input") == 0)
        return WritePeerInput(argv[2], argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
