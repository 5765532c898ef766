#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/support/vid_bytes.h"
#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

// Records every call as text, e.g. "fill 0,0 3 =5" or "copy 3,0 2 [7 8]".
struct RecordingSink : IPixelSink
{
    std::vector<std::string> Calls;
    void SetPalette(const CVidPaletteBlock*) override { Calls.push_back("palette"); }
    void SetPixel(uint16_t x, uint16_t y, uint8_t v) override
    {
        Calls.push_back("pixel " + std::to_string(x) + "," + std::to_string(y) + " =" + std::to_string(v));
    }
    void CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source) override
    {
        std::string s = "copy " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(count) + " [";
        for (int i = 0; i < count; ++i)
            s += (i ? " " : "") + std::to_string(source[i]);
        Calls.push_back(s + "]");
    }
    void FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value) override
    {
        Calls.push_back("fill " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(count) + " ="
                        + std::to_string(value));
    }
};

struct DecodeCase
{
    const char* Name;
    uint16_t Width, Height;
    std::vector<uint8_t> Block;  // kind byte on
    std::vector<std::string> Calls;
};

std::vector<std::string> Decode(const DecodeCase& c)
{
    TempFile file(VidBytes::Header(1, c.Width, c.Height).Raw(c.Block).Bytes);
    CVidFile vid;
    EXPECT_EQ(vid.Load(file.CPath()).Status, VidLoadStatus::Ok);
    RecordingSink sink;
    if (vid.Blocks().Count == 1)
        DecodeFrame(*static_cast<const CVidFrameBlock*>(vid.Blocks()[0].Get()), sink);
    return sink.Calls;
}

}  // namespace

TEST(Decode, CodesBecomeRuns)
{
    const DecodeCase cases[] = {
        {"run-fill-then-literal",
         320,
         1,
         {3, 0, 0, 0x83, 5, 2, 7, 8, 0xFF, 1, 0xFF, 1, 0x80 + 61, 1},
         {"fill 0,0 3 =5", "copy 3,0 2 [7 8]", "fill 5,0 127 =1", "fill 132,0 127 =1", "fill 259,0 61 =1"}},
        {"delta-skip-literal-end", 320, 1, {1, 0, 0, 0x85, 2, 10, 11, 0}, {"copy 5,0 2 [10 11]"}},
        {"delta-from-row-10", 320, 12, {4, 0, 0, 10, 0, 1, 9, 0}, {"copy 0,10 1 [9]"}},
        {"literal-across-rows",
         320,
         2,
         {1, 0, 0, 0x80 + 127, 0x80 + 127, 0x80 + 64, 4, 1, 2, 3, 4, 0},
         {"copy 318,0 4 [1 2 3 4]"}},
        {"empty-literal-and-fill",
         2,
         1,
         {3, 0, 0, 0, 0x80, 9, 0x82, 6},
         {"copy 0,0 0 []", "fill 0,0 0 =9", "fill 0,0 2 =6"}},
        {"run-exactly-fills", 2, 2, {3, 0, 0, 0x84, 3}, {"fill 0,0 4 =3"}},
        // A code over two rows and a half of a narrow picture: the next
        // starts two rows down.
        {"runs-spanning-rows",
         2,
         4,
         {3, 0, 0, 0x85, 7, 1, 9, 0x82, 4},
         {"fill 0,0 5 =7", "copy 1,2 1 [9]", "fill 0,3 2 =4"}},
        {"skip-spanning-rows", 2, 4, {1, 0, 0, 0x85, 1, 9, 0}, {"copy 1,2 1 [9]"}},
        {"width-zero", 0, 4, {1, 0, 0, 0}, {}},
        {"height-zero", 4, 0, {3, 0, 0}, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Decode(c), c.Calls);
    }
}

TEST(Decode, EntryAppliesPaletteFirst)
{
    TempFile file(VidBytes::Header(1, 2, 1).GreyPalette().Frame(3, 1, {0x82, 4}).Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    RecordingSink sink;
    DecodeEntry(movie.Frames()[0], sink);
    EXPECT_EQ(sink.Calls, (std::vector<std::string> {"palette", "fill 0,0 2 =4"}));
}

namespace {

// Random codes of one frame: fills, literals and skips of every length,
// runs across row ends and past the last pixel, empty codes, early ends.
std::vector<uint8_t> RandomFrame(std::mt19937& random, uint8_t kind, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> block = {kind, 0, 0};
    uint32_t p = 0;
    if (kind == 4) {
        const auto row = uint16_t(random() % (height + 1));
        block.push_back(uint8_t(row));
        block.push_back(uint8_t(row >> 8));
        p = row * width;
    }
    const uint32_t end = width * height;
    const uint32_t longest = random() % 2 ? 127 : 5;  // short runs and long ones
    while (p < end) {
        const uint32_t n = random() % (longest + 1);
        const uint32_t choice = random() % 8;
        if (kind != 3 && choice == 0 && random() % 16 == 0) {
            block.push_back(0);  // ends the frame early
            break;
        }
        if (choice < 3) {  // fill or skip
            block.push_back(uint8_t(0x80 + n));
            if (kind == 3)
                block.push_back(uint8_t(random()));
        } else if (kind == 3 || n != 0) {  // a literal (0 would end a delta frame)
            block.push_back(uint8_t(n));
            for (uint32_t i = 0; i < n; ++i)
                block.push_back(uint8_t(random()));
        }
        p += n;
    }
    return block;
}

// Pixels with each row's padding, which must stay 0.
std::vector<uint8_t> AllBytes(const CPictureSurface& s)
{
    return std::vector<uint8_t>(s.Bits(), s.Bits() + size_t(s.Stride()) * s.Height());
}

// Loads the movie and decodes each of its `frames` frames onto two pictures,
// as runs and straight into the picture, which must then hold the same
// bytes; `check(f, entry, before, after, changed)` sees the straight
// picture's bytes before and after frame f and the rows it recorded.
template <typename Check>
void DecodeBothWays(const VidBytes& v, uint16_t width, uint16_t height, uint32_t frames, Check check)
{
    TempFile file(v.Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(movie.Frames().Count, frames);
    CPictureSurface runs(width, height);
    CPictureSurface straight(width, height);
    runs.Create(width, height);
    straight.Create(width, height);
    for (uint32_t f = 0; f < frames; ++f) {
        const CMovieFrame& entry = movie.Frames()[f];
        if (entry.Palette != nullptr) {
            runs.SetPalette(entry.Palette);
            straight.SetPalette(entry.Palette);
        }
        const std::vector<uint8_t> before = AllBytes(straight);
        straight.TakeChangedRows();
        DecodeFrame(*entry.Block, runs);
        straight.TakeFrame(*entry.Block);
        const std::vector<uint8_t> after = AllBytes(straight);
        ASSERT_EQ(after, AllBytes(runs)) << "frame " << f;
        check(f, entry, before, after, straight.TakeChangedRows());
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

}  // namespace

// The path straight into the picture writes what the runs write.
TEST(Decode, StraightIntoThePictureEqualsTheRuns)
{
    const std::pair<uint16_t, uint16_t> sizes[] = {{1, 9}, {3, 5}, {50, 7}, {127, 2}, {128, 3}, {321, 4}};
    std::mt19937 random(3);
    for (const auto& size : sizes) {
        // Plain names: clang before 16 can't capture structured bindings in lambdas.
        const uint16_t width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        constexpr uint16_t kFrames = 300;
        VidBytes v = VidBytes::Header(kFrames, width, height).GreyPalette();
        for (uint16_t f = 0; f < kFrames; ++f)
            v.Raw(RandomFrame(random, f == 0 ? 3 : uint8_t("\1\3\4"[random() % 3]), width, height));
        DecodeBothWays(v, width, height, kFrames,
                       [&](uint32_t f, const CMovieFrame&, const std::vector<uint8_t>& before,
                           const std::vector<uint8_t>& after, const CPictureSurface::RowRange& changed) {
                           // Every row that changed is among the rows recorded.
                           const size_t stride = before.size() / height;
                           for (uint32_t y = 0; y < height; ++y) {
                               const size_t at = size_t(y) * stride;
                               const bool same = std::equal(&before[at], &before[at] + width, &after[at]);
                               ASSERT_TRUE(same || (y >= changed.First && y < changed.End))
                                   << "frame " << f << " row " << y;
                           }
                       });
        if (HasFatalFailure())
            return;
    }
}

// On narrow pictures one literal or skip spans rows: whatever the row
// padding, each pixel lands in its own row, as row-major positions say, and
// nothing is written past a row's end.
TEST(Decode, RunsLongerThanARowOnNarrowPictures)
{
    for (const uint16_t width : {1, 2, 3, 5}) {
        SCOPED_TRACE(width);
        const uint16_t height = 6;
        const uint32_t pixels = uint32_t(width) * height;
        // Frame 1: one literal over the whole picture. Frame 2: a skip of a
        // row and one pixel, then a literal of two rows and one pixel.
        VidBytes v = VidBytes::Header(2, width, height);
        v.GreyPalette().U8(3).U16(1).U8(uint8_t(pixels));
        std::vector<uint8_t> expected(pixels);
        for (uint32_t p = 0; p < pixels; ++p)
            v.U8(expected[p] = uint8_t(p + 1));
        const uint32_t skip = width + 1u;
        const uint32_t literal = 2u * width + 1u;
        v.U8(1).U16(1).U8(uint8_t(0x80 + skip)).U8(uint8_t(literal));
        for (uint32_t i = 0; i < literal; ++i)
            v.U8(expected[skip + i] = uint8_t(200 + i));
        v.U8(0);
        TempFile file(v.Bytes);
        CVidMovie movie;
        ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
        CPictureSurface surface(width, height);
        surface.Create(width, height);
        for (uint32_t f = 0; f < 2; ++f)
            DecodeEntry(movie.Frames()[f], surface);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = surface.Bits() + size_t(y) * surface.Stride();
            EXPECT_EQ(std::vector<uint8_t>(row, row + width),
                      std::vector<uint8_t>(expected.begin() + y * width, expected.begin() + (y + 1) * width))
                << y;
            EXPECT_EQ(std::vector<uint8_t>(row + width, row + surface.Stride()),
                      std::vector<uint8_t>(surface.Stride() - width, 0))
                << "padding of row " << y;
        }
    }
}

namespace {

// Run codes from position 0 up to `stop`: fills and literals of 0 to
// `longest` pixels. `exact` trims the last code to end at `stop`; else it
// may pass it.
std::vector<uint8_t> RunCodes(std::mt19937& random, uint32_t stop, uint32_t longest, bool exact)
{
    std::vector<uint8_t> block = {3, 0, 0};
    for (uint32_t p = 0; p < stop;) {
        uint32_t n = random() % (longest + 1);
        if (exact)
            n = std::min(n, stop - p);
        if (random() % 2) {
            block.push_back(uint8_t(0x80 + n));
            block.push_back(uint8_t(random()));
        } else {
            block.push_back(uint8_t(n));
            for (uint32_t i = 0; i < n; ++i)
                block.push_back(uint8_t(random()));
        }
        p += n;
    }
    return block;
}

}  // namespace

// Run frames into pictures of every narrow width, with and without row
// padding: frames that end exactly at the last pixel or pass it, with short
// and long codes; the file's last frame either ends exactly at the picture's
// end or has codes that stop early, after many codes of no pixels. Straight
// into the picture and as runs, the bytes are the same.
TEST(Decode, RunFramesStraightIntoThePictureEqualTheRunsAtEveryWidth)
{
    std::vector<std::pair<uint16_t, uint16_t>> sizes = {{320, 200}};
    for (uint16_t width = 1; width <= 33; ++width)
        for (const uint16_t height : {3, 40})
            sizes.emplace_back(width, height);
    std::mt19937 random(11);
    for (const auto& size : sizes) {
        const uint16_t width = size.first, height = size.second;
        for (const bool cutShort : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (cutShort ? " cut short" : ""));
            constexpr uint16_t kFrames = 24;
            const uint32_t pixels = uint32_t(width) * height;
            VidBytes v = VidBytes::Header(kFrames, width, height).GreyPalette();
            for (uint16_t f = 0; f + 1 < kFrames; ++f)
                v.Raw(RunCodes(random, pixels, f % 3 == 0 ? 127 : 5, f % 2 == 0));
            uint32_t stop = pixels;
            if (cutShort) {
                stop = pixels > 1 ? pixels - 1 - random() % std::min(pixels - 1, 200u) : 0;
                std::vector<uint8_t> last = RunCodes(random, stop, 5, true);
                last.insert(last.end(), 150, 0);  // empty literals: bytes without pixels
                v.Raw(last);
            } else {
                v.Raw(RunCodes(random, pixels, 127, true));
            }
            DecodeBothWays(v, width, height, kFrames,
                           [&](uint32_t f, const CMovieFrame& entry, const std::vector<uint8_t>&,
                               const std::vector<uint8_t>&, const CPictureSurface::RowRange& changed) {
                               const bool last = f + 1 == kFrames;
                               ASSERT_EQ(entry.Block->PaintsEveryPixel, !(last && cutShort)) << "frame " << f;
                               EXPECT_EQ(changed.First, 0u);
                               EXPECT_EQ(changed.End, last ? (stop + width - 1) / width : height) << "frame " << f;
                           });
            if (HasFatalFailure())
                return;
        }
    }
}

namespace {

// Run codes up to `stop` as pairs of a fill of `fill` pixels and a literal
// of `literal`, switching to the next shape of `shapes` every `every` pairs;
// the last code is trimmed to end at `stop`.
std::vector<uint8_t> PairCodes(std::mt19937& random, uint32_t stop,
                               const std::vector<std::pair<uint32_t, uint32_t>>& shapes, uint32_t every)
{
    std::vector<uint8_t> block = {3, 0, 0};
    uint32_t p = 0;
    for (uint32_t pair = 0; p < stop; ++pair) {
        const auto [fill, literal] = shapes[pair / every % shapes.size()];
        const uint32_t n = std::min(fill, stop - p);
        block.insert(block.end(), {uint8_t(0x80 + n), uint8_t(random())});
        p += n;
        if (p == stop)
            break;  // a code after the last pixel would be the next block's
        const uint32_t m = std::min(literal, stop - p);
        block.push_back(uint8_t(m));
        for (uint32_t i = 0; i < m; ++i)
            block.push_back(uint8_t(random()));
        p += m;
    }
    return block;
}

}  // namespace

// Fills followed by literals in pairs that repeat their lengths, and change
// them (among them lengths of 0, 16 and 17 pixels), on pictures with and
// without row padding: straight into the picture, as the runs write.
TEST(Decode, RunFramesOfRepeatedPairsEqualTheRuns)
{
    const std::vector<std::pair<uint32_t, uint32_t>> shapes[] = {
        {{3, 1}},
        {{3, 1}, {3, 2}, {2, 1}, {16, 16}},
        {{0, 16}, {16, 0}, {17, 1}, {3, 17}, {1, 1}, {0, 0}, {127, 127}},
    };
    const std::pair<uint16_t, uint16_t> sizes[] = {{320, 200}, {322, 200}, {318, 7}, {7, 40}, {5, 3}};
    std::mt19937 random(13);
    for (const auto& size : sizes) {
        const uint16_t width = size.first, height = size.second;
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        constexpr uint16_t kFrames = 12;
        VidBytes v = VidBytes::Header(kFrames, width, height).GreyPalette();
        for (uint16_t f = 0; f < kFrames; ++f)
            v.Raw(PairCodes(random, uint32_t(width) * height, shapes[f % 3], f < 3 ? 1u << 20 : 1 + random() % 40));
        DecodeBothWays(v, width, height, kFrames,
                       [&](uint32_t f, const CMovieFrame& entry, const std::vector<uint8_t>&,
                           const std::vector<uint8_t>&, const CPictureSurface::RowRange& changed) {
                           ASSERT_TRUE(entry.Block->PaintsEveryPixel) << "frame " << f;
                           EXPECT_EQ(changed.First, 0u);
                           EXPECT_EQ(changed.End, height) << "frame " << f;
                       });
        if (HasFatalFailure())
            return;
    }
}

// Straight into a picture of any stride, a run frame leaves the bytes
// between rows as they were, whatever they hold, and writes the pixels the
// runs write.
TEST(Decode, RunFramesLeaveTheBytesBetweenRowsAsTheyWere)
{
    struct Size
    {
        uint16_t Width, Height;
        size_t Stride;
    };
    // Padding of 1 to 3 bytes, and one of 62 bytes a row (too much to keep).
    const Size sizes[] = {{322, 200, 324}, {318, 9, 320}, {5, 40, 8}, {1, 3, 4}, {2, 200, 64}};
    std::mt19937 random(17);
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.Width) + "x" + std::to_string(size.Height) + " stride "
                     + std::to_string(size.Stride));
        const uint32_t pixels = uint32_t(size.Width) * size.Height;
        VidBytes v = VidBytes::Header(2, size.Width, size.Height).GreyPalette();
        v.Raw(RunCodes(random, pixels, 5, false));
        v.Raw(PairCodes(random, pixels, {{3, 1}}, 1u << 20));
        TempFile file(v.Bytes);
        CVidMovie movie;
        ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
        CPictureSurface runs(size.Width, size.Height);
        runs.Create(size.Width, size.Height);
        std::vector<uint8_t> bytes(size.Stride * size.Height, 0xA5);
        const VidPixels picture {bytes.data(), size.Stride, size.Width, size.Height};
        for (uint32_t f = 0; f < 2; ++f) {
            const CMovieFrame& entry = movie.Frames()[f];
            DecodeEntry(entry, runs);
            const VidRowRange rows = DecodeFrameInto(*entry.Block, picture);
            EXPECT_EQ(rows.First, 0u);
            EXPECT_EQ(rows.End, size.Height);
            for (uint32_t y = 0; y < size.Height; ++y) {
                const uint8_t* row = bytes.data() + y * size.Stride;
                ASSERT_TRUE(std::equal(row, row + size.Width, runs.Bits() + size_t(y) * runs.Stride()))
                    << "frame " << f << " row " << y;
                ASSERT_TRUE(std::all_of(row + size.Width, row + size.Stride, [](uint8_t b) { return b == 0xA5; }))
                    << "frame " << f << " row " << y;
            }
        }
    }
}
