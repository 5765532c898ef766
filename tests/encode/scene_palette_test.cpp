// Truecolour pictures into movie frames: palettes, dithering that keeps
// still areas still, scenes, scaling, frame times on whole ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "encode/fit_picture.h"
#include "encode/frame_times.h"
#include "encode/movie_encoder.h"
#include "encode/palette.h"
#include "vid/movie.h"

namespace {

// A smooth picture of many colours with a yellow square at (x, y), and
// with noise when `noiseSeed` is not 0.
RgbPicture Scene(uint32_t width, uint32_t height, int hue, int x = -100, int y = -100, uint32_t noiseSeed = 0)
{
    RgbPicture picture {width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
    uint32_t noise = noiseSeed;
    for (uint32_t py = 0; py < height; ++py) {
        for (uint32_t px = 0; px < width; ++px) {
            uint8_t* p = picture.Pixels.data() + (size_t(py) * width + px) * 3;
            const bool inSquare = int(px) >= x && int(px) < x + 16 && int(py) >= y && int(py) < y + 16;
            int wobble = 0;
            if (noiseSeed != 0) {
                noise = noise * 1103515245u + 12345u;
                wobble = int((noise >> 16) % 3) - 1;  // -1..1: a lossy video's noise in still areas
            }
            p[0] = uint8_t(std::clamp(inSquare ? 255 : int(px * 255 / width + hue) % 256 + wobble, 0, 255));
            p[1] = uint8_t(std::clamp(inSquare ? 255 : int(py * 255 / height) + wobble, 0, 255));
            p[2] = uint8_t(std::clamp(inSquare ? 0 : (hue * 3 + int(px + py)) % 256 + wobble, 0, 255));
        }
    }
    return picture;
}

// A movie in the making in one palette mode, with the report of each frame.
struct Encoding
{
    explicit Encoding(PaletteMode mode) : Encoder(Writer, 0, {256, EncodeDither::Diffusion, mode})
    {
        Encoder.OnFrame([this](const EncodedFrame& frame) { Frames.push_back(frame); });
    }
    CVidWriter Writer {0, {}};
    CMovieEncoder Encoder;
    std::vector<EncodedFrame> Frames;
};

uint64_t SquaredError(const RgbPicture& source, const std::vector<uint8_t>& indexes, const EncodePalette& palette)
{
    uint64_t sum = 0;
    for (size_t p = 0; p < indexes.size(); ++p) {
        const VidColor& c = palette.Colors[indexes[p]];
        const int d[3] = {source.Pixels[p * 3] - VidShown(c.Red), source.Pixels[p * 3 + 1] - VidShown(c.Green),
                          source.Pixels[p * 3 + 2] - VidShown(c.Blue)};
        sum += uint64_t(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
    return sum;
}

// `picture` mapped afresh onto `palette`.
std::vector<uint8_t> Mapped(const RgbPicture& picture, const EncodePalette& palette, EncodeDither dither)
{
    CColorMapper mapper;
    mapper.SetPalette(palette);
    std::vector<uint8_t> indexes;
    mapper.Map(picture, dither, indexes);
    return indexes;
}

TEST(ScenePalette, FewColoursComeBackExactly)
{
    RgbPicture picture {5, 2, {}};
    const uint8_t colours[5][3] = {{1, 2, 3}, {255, 255, 255}, {0, 0, 0}, {1, 2, 4}, {130, 7, 250}};
    for (int n = 0; n < 10; ++n)
        picture.Pixels.insert(picture.Pixels.end(), colours[n % 5], colours[n % 5] + 3);
    EncodePalette palette;
    std::string error;
    ASSERT_TRUE(BuildPalette({&picture}, 5, palette, error)) << error;
    EXPECT_TRUE(palette.Exact);
    ASSERT_EQ(palette.Colors.size(), 5u);
    CColorMapper mapper;
    mapper.SetPalette(palette);
    for (EncodeDither dither : {EncodeDither::None, EncodeDither::Ordered, EncodeDither::Diffusion}) {
        std::vector<uint8_t> indexes;
        mapper.SetPalette(palette);
        mapper.Map(picture, dither, indexes);
        for (size_t p = 0; p < indexes.size(); ++p) {
            const VidColor& c = palette.Colors[indexes[p]];
            EXPECT_EQ((std::vector<int> {c.Red, c.Green, c.Blue}),
                      (std::vector<int> {picture.Pixels[p * 3], picture.Pixels[p * 3 + 1], picture.Pixels[p * 3 + 2]}))
                << int(dither) << " " << p;
        }
    }
    // One colour more than asked for: chosen colours, which a reader can show.
    ASSERT_TRUE(BuildPalette({&picture}, 4, palette, error)) << error;
    EXPECT_FALSE(palette.Exact);
    EXPECT_LE(palette.Colors.size(), 4u);
    for (const VidColor& c : palette.Colors)
        EXPECT_EQ((std::vector<int> {c.Red % 4, c.Green % 4, c.Blue % 4}), (std::vector<int> {0, 0, 0}));
}

// A colour the palette holds exactly keeps its own index under every
// dithering, the first one (index 0) too; black beside a near neighbour and
// pixels between them whose errors are spread.
TEST(ScenePalette, ExactColoursKeepTheirIndexUnderEveryDithering)
{
    EncodePalette palette;
    palette.Colors = {{0, 0, 0}, {4, 4, 4}, {200, 200, 200}, {100, 52, 24}};
    palette.Exact = true;
    const uint8_t colours[4][3] = {{0, 0, 0}, {4, 4, 4}, {60, 60, 60}, {0, 0, 0}};
    RgbPicture picture {16, 8, {}};
    for (int p = 0; p < 16 * 8; ++p)
        picture.Pixels.insert(picture.Pixels.end(), colours[(p + p / 16) % 4], colours[(p + p / 16) % 4] + 3);
    for (EncodeDither dither : {EncodeDither::None, EncodeDither::Ordered, EncodeDither::Diffusion}) {
        SCOPED_TRACE(int(dither));
        const std::vector<uint8_t> indexes = Mapped(picture, palette, dither);
        for (size_t p = 0; p < indexes.size(); ++p) {
            const uint8_t red = picture.Pixels[p * 3];
            if (red == 0 || red == 4) {
                EXPECT_EQ(indexes[p], red / 4) << "pixel " << p;
            }
        }
    }
}

// Black bars and backgrounds keep true black once a hundredth of the
// pixels are black, counted in pixels: a picture about 2 % black, among
// dark colours that would pull its colour off black, keeps (0, 0, 0).
TEST(ScenePalette, AFairShareOfBlackKeepsTrueBlack)
{
    RgbPicture picture {100, 100, {}};
    for (uint32_t p = 0; p < 100 * 100; ++p) {
        const uint8_t dark = uint8_t(8 + p % 16), bright = uint8_t(64 + p % 190);
        if (p % 50 == 0)
            picture.Pixels.insert(picture.Pixels.end(), {0, 0, 0});
        else if (p % 3 == 0)
            picture.Pixels.insert(picture.Pixels.end(), {dark, uint8_t(dark / 2), uint8_t(p % 5)});
        else
            picture.Pixels.insert(picture.Pixels.end(), {bright, uint8_t(bright / 2 + p % 7), uint8_t(255 - bright)});
    }
    EncodePalette palette;
    std::string error;
    ASSERT_TRUE(BuildPalette({&picture}, 16, palette, error)) << error;
    ASSERT_FALSE(palette.Exact);
    EXPECT_TRUE(std::any_of(palette.Colors.begin(), palette.Colors.end(),
                            [](const VidColor& c) { return c.Red == 0 && c.Green == 0 && c.Blue == 0; }));
}

TEST(ScenePalette, ChosenColoursFitTheScene)
{
    const RgbPicture picture = Scene(160, 100, 0);
    EncodePalette palette;
    std::string error;
    ASSERT_TRUE(BuildPalette({&picture}, 256, palette, error)) << error;
    EXPECT_GT(palette.Colors.size(), 200u);
    for (EncodeDither dither : {EncodeDither::None, EncodeDither::Ordered, EncodeDither::Diffusion}) {
        SCOPED_TRACE(int(dither));
        const std::vector<uint8_t> indexes = Mapped(picture, palette, dither);
        EXPECT_GT(PsnrOf(SquaredError(picture, indexes, palette), picture.Pixels.size()), 30.0);
    }
}

// A square moves over a still, dithered background with a lossy video's
// noise: only pixels the square covers now or covered before may change.
TEST(ScenePalette, StillAreasKeepTheirIndexes)
{
    for (EncodeDither dither : {EncodeDither::None, EncodeDither::Ordered, EncodeDither::Diffusion}) {
        SCOPED_TRACE(int(dither));
        const RgbPicture first = Scene(96, 64, 40, 10, 10, 1);
        EncodePalette palette;
        std::string error;
        ASSERT_TRUE(BuildPalette({&first}, 64, palette, error)) << error;
        CColorMapper mapper;
        mapper.SetPalette(palette);
        std::vector<uint8_t> before, after;
        mapper.Map(first, dither, before);
        for (int step = 1; step < 6; ++step) {
            const int x = 10 + 12 * step;
            const RgbPicture next = Scene(96, 64, 40, x, 10, uint32_t(step + 1));
            mapper.Map(next, dither, after);
            size_t changed = 0;
            for (uint32_t y = 0; y < 64; ++y) {
                for (uint32_t px = 0; px < 96; ++px) {
                    const bool moving = y >= 10 && y < 26 && int(px) >= x - 12 && int(px) < x + 16;
                    const size_t p = size_t(y) * 96 + px;
                    if (!moving)
                        changed += before[p] != after[p];
                }
            }
            EXPECT_EQ(changed, 0u) << "step " << step;
            before = after;
        }
    }
}

// A pixel that moves to another colour the palette holds exactly takes that
// colour's index however near the two are; the still-area rule is for
// colours the palette can't show.
TEST(ScenePalette, ExactColoursAreNeverHeldAtAnOldIndex)
{
    struct Case
    {
        const char* Name;
        uint8_t Before[3];
        uint8_t After[3];
    };
    const Case cases[] = {
        {"grey two levels down", {116, 116, 116}, {112, 112, 112}},
        {"grey one level up", {40, 40, 40}, {41, 41, 41}},
        {"one channel", {200, 100, 52}, {200, 102, 52}},
        {"every channel", {8, 9, 10}, {10, 7, 12}},
    };
    for (const Case& c : cases) {
        for (EncodeDither dither : {EncodeDither::None, EncodeDither::Ordered, EncodeDither::Diffusion}) {
            SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(int(dither)));
            // Both colours fill half of each picture, so the palette holds both.
            const auto picture = [&](const uint8_t* left) {
                RgbPicture p {8, 2, {}};
                for (int i = 0; i < 16; ++i)
                    p.Pixels.insert(p.Pixels.end(), i % 8 < 4 ? left : c.After, (i % 8 < 4 ? left : c.After) + 3);
                return p;
            };
            const RgbPicture first = picture(c.Before), second = picture(c.After);
            EncodePalette palette;
            std::string error;
            ASSERT_TRUE(BuildPalette({&first, &second}, 256, palette, error)) << error;
            ASSERT_TRUE(palette.Exact);
            CColorMapper mapper;
            mapper.SetPalette(palette);
            std::vector<uint8_t> indexes;
            mapper.Map(first, dither, indexes);
            mapper.Map(second, dither, indexes);
            for (size_t p = 0; p < indexes.size(); ++p) {
                const VidColor& shown = palette.Colors[indexes[p]];
                EXPECT_EQ((std::vector<int> {shown.Red, shown.Green, shown.Blue}),
                          (std::vector<int> {c.After[0], c.After[1], c.After[2]}))
                    << "pixel " << p;
            }
        }
    }
}

// A palette that cycles, as truecolour pictures: each colour keeps the
// slot of the pixels it covers, so after the first frame only palettes
// change and every frame block is a few bytes; a still picture whose colours
// stay writes no palette block.
TEST(ScenePalette, ColoursKeepTheirSlotsAcrossFrames)
{
    struct Case
    {
        const char* Name;
        PaletteMode Mode;
        uint32_t Shift;  // how far the colours cycle each frame
        uint32_t PaletteBlocks;
    };
    const Case cases[] = {
        {"scene, cycling", PaletteMode::Scene, 1, 8},
        {"frame, cycling", PaletteMode::Frame, 3, 8},
        {"scene, still", PaletteMode::Scene, 0, 1},
        {"frame, still", PaletteMode::Frame, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Encoding encoding(c.Mode);
        CVidWriter& writer = encoding.Writer;
        CMovieEncoder& encoder = encoding.Encoder;
        const std::vector<EncodedFrame>& frames = encoding.Frames;
        for (uint32_t f = 0; f < 8; ++f) {
            // 64 bands of colours a reader shows exactly, which move along a ramp of 200.
            RgbPicture picture {128, 32, {}};
            for (uint32_t y = 0; y < 32; ++y) {
                for (uint32_t x = 0; x < 128; ++x) {
                    const uint32_t k = ((x / 2 + y) % 64 + f * c.Shift) % 200;
                    picture.Pixels.insert(picture.Pixels.end(),
                                          {uint8_t(k % 64 * 4), uint8_t(k / 64 * 80), uint8_t(252 - k % 64 * 4)});
                }
            }
            ASSERT_TRUE(encoder.AddPicture(std::move(picture), 2).Ok());
        }
        ASSERT_TRUE(encoder.Flush().Ok());
        ASSERT_EQ(frames.size(), 8u);
        EXPECT_EQ(writer.Stats().PaletteBlocks, c.PaletteBlocks);
        for (size_t i = 1; i < frames.size(); ++i)
            EXPECT_LE(frames[i].Bytes, 16u) << i;
        EXPECT_EQ(encoder.MeanPsnr(), kExactPsnr);
    }
}

TEST(ScenePalette, OnePaletteBlockPerScene)
{
    struct Case
    {
        PaletteMode Mode;
        uint32_t Blocks;
    };
    for (const Case& c : {Case {PaletteMode::Scene, 2}, Case {PaletteMode::Movie, 1}, Case {PaletteMode::Frame, 12}}) {
        SCOPED_TRACE(int(c.Mode));
        Encoding encoding(c.Mode);
        CVidWriter& writer = encoding.Writer;
        CMovieEncoder& encoder = encoding.Encoder;
        const std::vector<EncodedFrame>& frames = encoding.Frames;
        // Six pictures of a moving square, then a cut to another scene.
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(
                encoder.AddPicture(i < 6 ? Scene(64, 40, 0, 4 * i, 8) : Scene(64, 40, 128, 40, 4 * i - 24, 7), 2).Ok());
        ASSERT_TRUE(encoder.Flush().Ok());
        EXPECT_EQ(writer.Stats().PaletteBlocks, c.Blocks);
        ASSERT_EQ(frames.size(), 12u);
        EXPECT_TRUE(frames[0].NewPalette);
        EXPECT_EQ(frames[6].NewPalette, c.Mode != PaletteMode::Movie);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].Number, i + 1);
            EXPECT_EQ(frames[i].Start, i * 2 * kSamplesPerTick);
            EXPECT_GT(frames[i].Psnr, c.Mode == PaletteMode::Movie ? 20.0 : 28.0) << i;
        }
        EXPECT_GT(encoder.MeanPsnr(), 20.0);
    }
}

// A scene longer than the pictures that wait at once keeps its palette while
// the palette still fits, and gets a new one where it would cost too much,
// though no cut shows between any two pictures.
TEST(ScenePalette, ALongSceneChangesPaletteOnlyWhereItStopsFitting)
{
    const auto picture = [](uint32_t shade) {
        RgbPicture p {32, 16, std::vector<uint8_t>(32 * 16 * 3)};
        for (uint32_t i = 0; i < 32 * 16; ++i) {
            p.Pixels[i * 3] = uint8_t(shade);
            p.Pixels[i * 3 + 1] = uint8_t((i % 32) * 8);
            p.Pixels[i * 3 + 2] = uint8_t((i / 32) * 16 + i % 7);
        }
        return p;
    };
    struct Case
    {
        const char* Name;
        uint32_t (*Shade)(uint32_t frame);
        uint32_t MinBlocks, MaxBlocks;
    };
    const Case cases[] = {
        {"still", [](uint32_t) { return 100u; }, 1, 1},
        {"slow fade", [](uint32_t f) { return f * 255 / 899; }, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        CVidWriter writer(0, {});
        CMovieEncoder encoder(writer, 0, {});
        uint32_t cuts = 0;
        encoder.OnFrame([&](const EncodedFrame& frame) { cuts += frame.NewPalette && frame.Number % 300 != 1; });
        for (uint32_t f = 0; f < 900; ++f)
            ASSERT_TRUE(encoder.AddPicture(picture(c.Shade(f)), 1).Ok());
        ASSERT_TRUE(encoder.Flush().Ok());
        EXPECT_GE(writer.Stats().PaletteBlocks, c.MinBlocks);
        EXPECT_LE(writer.Stats().PaletteBlocks, c.MaxBlocks);
        EXPECT_EQ(cuts, 0u);  // new palettes only where a waiting run of pictures begins
    }
}

TEST(ScenePalette, FitKeepsTheAspectWithBlackBars)
{
    uint32_t w = 0, h = 0;
    FittedSize(640, 360, 320, 200, w, h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 180u);
    FittedSize(640, 480, 320, 200, w, h);
    EXPECT_EQ(w, 267u);
    EXPECT_EQ(h, 200u);
    FittedSize(100000, 1, 320, 200, w, h);
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 1u);

    const RgbPicture white {64, 36, std::vector<uint8_t>(64 * 36 * 3, 255)};
    RgbPicture fitted;
    std::string error;
    ASSERT_TRUE(FitPicture(white, 32, 20, fitted, error)) << error;
    ASSERT_EQ(fitted.Pixels.size(), 32u * 20 * 3);
    for (uint32_t y = 0; y < 20; ++y) {
        const bool bar = y < 1 || y >= 19;  // 32 x 18 in the middle
        for (uint32_t x = 0; x < 32; ++x)
            EXPECT_NEAR(fitted.Pixels[(y * 32 + x) * 3], bar ? 0 : 255, 1) << x << " " << y;
    }
    // Of the same size: the very same pixels.
    RgbPicture same;
    ASSERT_TRUE(FitPicture(fitted, 32, 20, same, error));
    EXPECT_EQ(same.Pixels, fitted.Pixels);
}

TEST(FrameTimes, TicksNeverDriftFromTheTimes)
{
    EXPECT_EQ(TickAt(0), 0u);
    EXPECT_EQ(TickAt(kNanosecondsPerSecond * 185 / 11025), 1u);  // 16.78 ms, rounded down to a whole ns
    EXPECT_EQ(TickAt(kNanosecondsPerSecond), 60u);  // 59.59 ticks
    // 29.97 pictures a second for the longest movie a .vid holds: each start
    // is within half a tick of its time, so the picture and the sound beside
    // it never part by more than that.
    const double tick = 185.0 / 11025.0;
    for (uint64_t i = 0; i < 65535; ++i) {
        const uint64_t t = FrameTime(i, 30000.0 / 1001.0);
        ASSERT_LE(std::abs(double(TickAt(t)) * tick - double(t) / 1e9), tick / 2 + 1e-9) << i;
    }
}

}  // namespace
