// Encoding figures of the .vid writer at 320 x 200: frames per second (goal:
// at least 1,000 for typical animation), and bytes per frame beside what a
// greedy coder and run-coding every frame would give. Then the encoder's on
// the demo's pictures in truecolour, as a video of it gives them: the
// re-encoded movie's bytes beside the demo's (goal: at most 1.15) and the
// share of pixels shown exactly (goal: all), in each palette mode; and of
// pictures whose pixels move between colours the palette holds, a level or
// two apart, the share that comes back exactly (goal: all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "encode/movie_encoder.h"
#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/frame_coder.h"
#include "vid/movie.h"
#include "vid/vid_writer.h"

namespace {

// Builds three movies in memory and times the writer on each one. SyntheticMovie, DemoMovie and
// NoiseMovie produce the pictures, which are kept in static vectors so that making them stays out
// of the timing. EncodeMovie takes such a movie, runs the whole writer once per round, and
// afterwards, untimed, works out what two simpler codings would cost. The greedy functions only
// count bytes and produce no output, so they yield sizes and not a playable movie.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kPixels = kWidth * kHeight;

// Entry i takes the colour of step i + shift, wrapping at 256: with shift 1, entry 0 is {1, 254,
// 3} and entry 255 is {0, 255, 0}. The blue value wraps as well.
std::vector<VidColor> Ramp(uint32_t shift)
{
    std::vector<VidColor> palette(256);
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t k = (i + shift) & 255;
        palette[i] = {uint8_t(k), uint8_t(255 - k), uint8_t(k * 3)};
    }
    return palette;
}

// Typical animation: a still background of tiles and gradients, six sprites
// moving over it, and a palette that cycles every fourth frame.
std::vector<VidPicture> SyntheticMovie(uint32_t frames)
{
    std::vector<uint8_t> background(kPixels);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            background[y * kWidth + x] =
                ((x / 16 + y / 16) & 1) != 0 ? uint8_t(y / 4) : uint8_t(64 + (x * y) / 997 % 8);
    std::vector<VidPicture> movie;
    for (uint32_t f = 0; f < frames; ++f) {
        VidPicture picture {kWidth, kHeight, background, Ramp(f / 4)};
        for (uint32_t s = 0; s < 6; ++s) {
            const uint32_t x0 = (f * (2 + s) + s * 50) % (kWidth - 24);
            const uint32_t y0 = (f * (1 + s % 3) + s * 30) % (kHeight - 24);
            for (uint32_t y = 0; y < 24; ++y)
                for (uint32_t x = 0; x < 24; ++x)
                    if ((x - 12) * (x - 12) + (y - 12) * (y - 12) < 140)
                        picture.Pixels[(y0 + y) * kWidth + x0 + x] = uint8_t(128 + s * 16 + (x + y + f) % 12);
        }
        movie.push_back(std::move(picture));
    }
    return movie;
}

// The demo's frames as pictures again, decoded from samples/demo.vid.
const std::vector<VidPicture>& DemoMovie()
{
    static std::vector<VidPicture> movie;
    // A failed load leaves the movie empty, which EncodeMovie reports as an error.
    if (!movie.empty())
        return movie;
    CVidMovie demo;
    if (demo.Load(QUENLO_SOURCE_DIR "/samples/demo.vid").Status != VidLoadStatus::Ok)
        return movie;
    // One surface serves all frames, decoded in order, so a frame that changes only part of the
    // picture builds on the one before.
    CPictureSurface surface(kWidth, kHeight);
    surface.Create(kWidth, kHeight);
    for (uint32_t f = 0; f < demo.Frames().Count; ++f) {
        DecodeEntry(demo.Frames()[f], surface);
        VidPicture picture {kWidth, kHeight, std::vector<uint8_t>(kPixels), std::vector<VidColor>(256)};
        // Copied row by row because the surface's stride may exceed the width, while Pixels has no
        // padding.
        for (uint32_t y = 0; y < kHeight; ++y)
            std::copy_n(surface.Bits() + y * surface.Stride(), kWidth, picture.Pixels.begin() + y * kWidth);
        for (uint32_t i = 0; i < 256; ++i) {
            const RGBQUAD& c = surface.ColorTable()[i];
            picture.Palette[i] = {c.rgbRed, c.rgbGreen, c.rgbBlue};
        }
        movie.push_back(std::move(picture));
    }
    return movie;
}

std::vector<VidPicture> NoiseMovie(uint32_t frames)
{
    // The fixed seed gives the same noise in every run, so figures can be compared.
    std::mt19937 random(3);
    std::vector<VidPicture> movie;
    for (uint32_t f = 0; f < frames; ++f) {
        VidPicture picture {kWidth, kHeight, std::vector<uint8_t>(kPixels), Ramp(0)};
        for (uint8_t& p : picture.Pixels)
            p = uint8_t(random());
        movie.push_back(std::move(picture));
    }
    return movie;
}

// --- A greedy coder, for comparison: fills for runs of 3 or more, skips for
// gaps of 3 or more, everything else in literals.

uint64_t LiteralBytes(uint64_t pixels) { return pixels + (pixels + 126) / 127; }

uint64_t GreedyRunCodes(const uint8_t* pixels)
{
    uint64_t bytes = 0;
    uint64_t literal = 0;
    for (uint32_t i = 0; i < kPixels;) {
        uint32_t run = 1;
        while (i + run < kPixels && run < 127 && pixels[i + run] == pixels[i])
            ++run;
        // A fill costs 2 bytes and first closes the literals waiting before it. 300 equal pixels
        // split into 127 + 127 + 46, which makes 6 bytes.
        if (run >= 3) {
            bytes += LiteralBytes(literal) + 2;
            literal = 0;
        } else {
            literal += run;
        }
        i += run;
    }
    return bytes + LiteralBytes(literal);
}

// Counts the codes that turn `previous` into `pixels` from `begin` on; the pixels before `begin`
// must be equal. Changed pixels count as literals even when they repeat.
uint64_t GreedyDeltaCodes(const uint8_t* previous, const uint8_t* pixels, uint32_t begin)
{
    uint32_t end = kPixels;
    while (end > begin && pixels[end - 1] == previous[end - 1])
        --end;
    // An unchanged tail costs a single byte, and nothing when the last pixel changed. Identical
    // pictures therefore count 1.
    uint64_t bytes = end < kPixels ? 1 : 0;
    uint64_t literal = 0;
    for (uint32_t i = begin; i < end;) {
        if (pixels[i] != previous[i]) {
            ++literal;
            ++i;
            continue;
        }
        uint32_t gap = 0;
        while (i + gap < end && pixels[i + gap] == previous[i + gap])
            ++gap;
        // Bridging a gap of 2 costs 2 bytes, the same as a skip plus the count byte of a new
        // literal; a gap of 3 is cheaper skipped. With no literal open there is nothing to extend,
        // so even a gap of 1 is a skip.
        if (literal != 0 && gap <= 2) {
            literal += gap;
        } else {
            bytes += LiteralBytes(literal) + (gap + 126) / 127;
            literal = 0;
        }
        i += gap;
    }
    return bytes + LiteralBytes(literal);
}

uint64_t GreedyBlock(const uint8_t* previous, const uint8_t* pixels)
{
    uint64_t best = 3 + GreedyRunCodes(pixels);
    if (previous == nullptr)
        return best;
    // Equals kPixels when the pictures are identical; there is then no row to start from.
    const uint32_t first = uint32_t(std::mismatch(pixels, pixels + kPixels, previous).first - pixels);
    best = std::min(best, 3 + GreedyDeltaCodes(previous, pixels, 0));
    // Starting at the first changed row costs 2 more bytes but saves the skips above it. With the
    // first change at pixel 6450 the start is 6400, and the opening skip shrinks from 51 bytes to
    // 1.
    if (first < kPixels)
        best = std::min(best, 5 + GreedyDeltaCodes(previous, pixels, first / kWidth * kWidth));
    return best;
}

// Encodes the movie in the timed loop; the counters give bytes per frame of
// frame blocks (palettes and sound left out) for the writer, the greedy
// coder and run codes for every frame.
void EncodeMovie(benchmark::State& state, const std::vector<VidPicture>& movie)
{
    // The averages below divide by the number of frames.
    if (movie.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    VidWriteStats stats;
    for (auto _ : state) {
        // A new writer each round, so every round encodes the whole movie from its first frame.
        CVidWriter writer(0, {});
        for (const VidPicture& picture : movie)
            writer.AddFrame(picture, 6);
        std::vector<uint8_t> file;
        writer.Finish(false, file);
        benchmark::DoNotOptimize(file.data());
        // Each round encodes the same pictures, so the last round's figures stand for all.
        stats = writer.Stats();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * movie.size()));

    uint64_t greedy = 0;
    uint64_t allRun = 0;
    CVidFrameCoder coder(kWidth, kHeight);
    for (size_t f = 0; f < movie.size(); ++f) {
        // The first frame has no predecessor and can only be run-coded.
        greedy += GreedyBlock(f == 0 ? nullptr : movie[f - 1].Pixels.data(), movie[f].Pixels.data());
        allRun += 3 + coder.RunCodeLength(movie[f].Pixels.data());
    }
    const double frames = double(movie.size());
    const double written = double(stats.Run.Bytes + stats.Delta.Bytes + stats.DeltaFromRow.Bytes);
    state.counters["bytes_per_frame"] = written / frames;
    state.counters["greedy_bytes_per_frame"] = double(greedy) / frames;
    state.counters["all_run_bytes_per_frame"] = double(allRun) / frames;
    // Positive when the writer is smaller: 600 bytes against 800 gives 25.
    state.counters["saved_vs_greedy_pct"] = 100.0 * (1.0 - written / double(greedy));
}

void BM_EncodeSyntheticAnimation(benchmark::State& state)
{
    // The library may call this function several times while it settles the number of rounds; the
    // static movie is built only once.
    static const std::vector<VidPicture> movie = SyntheticMovie(200);
    EncodeMovie(state, movie);
}
BENCHMARK(BM_EncodeSyntheticAnimation)->Unit(benchmark::kMillisecond);

void BM_EncodeDemo(benchmark::State& state) { EncodeMovie(state, DemoMovie()); }
BENCHMARK(BM_EncodeDemo)->Unit(benchmark::kMillisecond);

// The worst case: every pixel changes every frame, and nothing repeats.
void BM_EncodeNoise(benchmark::State& state)
{
    static const std::vector<VidPicture> movie = NoiseMovie(50);
    EncodeMovie(state, movie);
}
BENCHMARK(BM_EncodeNoise)->Unit(benchmark::kMillisecond);

}  // namespace

// --- The encoder on truecolour pictures.

RgbPicture RgbOf(const VidPicture& picture)
{
    RgbPicture rgb {picture.Width, picture.Height, std::vector<uint8_t>(picture.Pixels.size() * 3)};
    for (size_t p = 0; p < picture.Pixels.size(); ++p) {
        const VidColor& c = picture.Palette[picture.Pixels[p]];
        rgb.Pixels[p * 3] = VidShown(c.Red);
        rgb.Pixels[p * 3 + 1] = VidShown(c.Green);
        rgb.Pixels[p * 3 + 2] = VidShown(c.Blue);
    }
    return rgb;
}

// Encodes the pictures with `sound`; `file` gets the movie, the result is
// the share of pixels (in %) shown as the format shows their colours.
double EncodeTruecolour(const std::vector<RgbPicture>& pictures, PaletteMode mode, const std::vector<uint8_t>& sound,
                        std::vector<uint8_t>& file)
{
    CVidWriter writer(0, sound);
    EncodeSettings settings;
    settings.Palette = mode;
    CMovieEncoder encoder(writer, 0, settings);
    for (const RgbPicture& picture : pictures)
        encoder.AddPicture(picture, 6);
    encoder.Flush();
    writer.Finish(false, file);
    const std::string path = (std::filesystem::temp_directory_path() / "quenlo-encode-bench.vid").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    CVidMovie movie;
    const bool loaded = movie.Load(path.c_str()).Status == VidLoadStatus::Ok;
    std::filesystem::remove(path);
    if (!loaded)
        return 0;
    CPictureSurface surface(pictures.front().Width, pictures.front().Height);
    surface.Create(pictures.front().Width, pictures.front().Height);
    uint64_t exact = 0, total = 0;
    for (uint32_t f = 0; f < movie.Frames().Count && f < pictures.size(); ++f) {
        DecodeEntry(movie.Frames()[f], surface);
        const RgbPicture& source = pictures[f];
        for (uint32_t y = 0; y < source.Height; ++y) {
            for (uint32_t x = 0; x < source.Width; ++x) {
                const RGBQUAD& c = surface.ColorTable()[surface.Bits()[y * surface.Stride() + x]];
                const uint8_t* s = source.Pixels.data() + (size_t(y) * source.Width + x) * 3;
                exact += c.rgbRed == VidShown(s[0]) && c.rgbGreen == VidShown(s[1]) && c.rgbBlue == VidShown(s[2]);
                ++total;
            }
        }
    }
    return total == 0 ? 0 : 100.0 * double(exact) / double(total);
}

void BM_ReencodeDemo(benchmark::State& state, PaletteMode mode)
{
    std::vector<RgbPicture> pictures;
    for (const VidPicture& picture : DemoMovie())
        pictures.push_back(RgbOf(picture));
    if (pictures.empty()) {
        state.SkipWithError("no frames");
        return;
    }
    // The demo's sound too, so that the bytes compare with its file's.
    CVidMovie demo;
    demo.Load(QUENLO_SOURCE_DIR "/samples/demo.vid");
    const std::vector<uint8_t> sound(demo.SoundTrack().Data, demo.SoundTrack().Data + demo.SoundTrack().Length);
    std::vector<uint8_t> file;
    double exact = 0;
    for (auto _ : state) {
        file.clear();
        exact = EncodeTruecolour(pictures, mode, sound, file);
    }
    state.counters["bytes_vs_demo"] =
        double(file.size()) / double(std::filesystem::file_size(QUENLO_SOURCE_DIR "/samples/demo.vid"));
    state.counters["exact_pixels_pct"] = exact;
}
BENCHMARK_CAPTURE(BM_ReencodeDemo, scene, PaletteMode::Scene)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ReencodeDemo, frame, PaletteMode::Frame)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ReencodeDemo, movie, PaletteMode::Movie)->Unit(benchmark::kMillisecond)->Iterations(1);

// Grey bands that step a level or two each frame between greys that all
// pictures hold, so one exact palette serves the scene.
void BM_ExactColours(benchmark::State& state)
{
    std::vector<RgbPicture> pictures;
    for (uint32_t f = 0; f < 40; ++f) {
        RgbPicture picture {kWidth, kHeight, std::vector<uint8_t>(size_t(kPixels) * 3)};
        for (uint32_t p = 0; p < kPixels; ++p) {
            const uint8_t grey = uint8_t(40 + (p % kWidth / 4 + (f % 2) * (1 + p / kWidth % 2)) % 200);
            std::fill_n(picture.Pixels.begin() + p * 3, 3, grey);
        }
        pictures.push_back(std::move(picture));
    }
    std::vector<uint8_t> file;
    double exact = 0;
    for (auto _ : state) {
        file.clear();
        exact = EncodeTruecolour(pictures, PaletteMode::Scene, {}, file);
    }
    state.counters["exact_pixels_pct"] = exact;
}
BENCHMARK(BM_ExactColours)->Unit(benchmark::kMillisecond)->Iterations(1);
