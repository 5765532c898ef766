#include <gtest/gtest.h>

#include <cstring>

#include "playback/frame_renderer.h"
#include "playback/picture_surface.h"
#include "tests/support/vid_bytes.h"

namespace {

// A palette block held in memory: entry i is (r, g, b) = (i & 63, 63 - (i & 63), 32).
struct PaletteBytes
{
    PaletteBytes()
    {
        Bytes[0] = 2;
        for (int i = 0; i < 256; ++i) {
            Bytes[1 + 3 * i] = uint8_t(i & 63);
            Bytes[2 + 3 * i] = uint8_t(63 - (i & 63));
            Bytes[3 + 3 * i] = 32;
        }
    }
    uint8_t Bytes[769];
    CVidPaletteBlock Block {Bytes};
};

uint8_t Pixel(const CPictureSurface& s, uint32_t x, uint32_t y) { return s.Bits()[y * s.Stride() + x]; }

}  // namespace

TEST(PictureSurface, WritesWaitForAPalette)
{
    CPictureSurface s(320, 200);
    s.Create(6, 3);
    const uint8_t bytes[] = {1, 2, 3};
    s.CopyRun(0, 0, 3, bytes);
    s.FillRun(0, 1, 3, 9);
    s.SetPixel(0, 2, 9);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(Pixel(s, x, y), 0);
    PaletteBytes palette;
    s.SetPalette(&palette.Block);
    s.SetPixel(0, 2, 9);
    EXPECT_EQ(Pixel(s, 0, 2), 9);
    // A new picture forgets the palette again.
    s.Create(6, 3);
    s.SetPixel(0, 2, 9);
    EXPECT_EQ(Pixel(s, 0, 2), 0);
    EXPECT_EQ(s.ColorTable()[1].rgbRed, 0);
}

TEST(PictureSurface, PaletteConversion)
{
    uint8_t bytes[769] = {2};
    bytes[1] = 63;
    bytes[2] = 0;
    bytes[3] = 32;
    bytes[4] = 0xFF;  // bits above the sixth are lost in the shift
    CVidPaletteBlock block(bytes);
    CPictureSurface s(2, 2);
    s.Create(2, 2);
    s.SetPalette(&block);
    const RGBQUAD c = s.ColorTable()[0];
    EXPECT_EQ(c.rgbRed, 252);
    EXPECT_EQ(c.rgbGreen, 0);
    EXPECT_EQ(c.rgbBlue, 128);
    EXPECT_EQ(c.rgbReserved, 0);
    EXPECT_EQ(s.ColorTable()[1].rgbRed, 252);
    const LOGPALETTE logical = s.CreateLogicalPalette();
    EXPECT_EQ(logical.palVersion, 0x300);
    EXPECT_EQ(logical.palNumEntries, 256);
    EXPECT_EQ(logical.palPalEntry[0].peRed, 252);
    EXPECT_EQ(logical.palPalEntry[0].peBlue, 128);
    EXPECT_EQ(logical.palPalEntry[0].peFlags, PC_NOCOLLAPSE);
}

TEST(PictureSurface, RunsWrapRowsAndStopAtThePictureEnd)
{
    CPictureSurface s(6, 3);  // stride 8
    s.Create(6, 3);
    PaletteBytes palette;
    s.SetPalette(&palette.Block);
    const uint8_t bytes[] = {1, 2, 3, 4, 5};
    s.CopyRun(4, 0, 5, bytes);
    EXPECT_EQ(Pixel(s, 4, 0), 1);
    EXPECT_EQ(Pixel(s, 5, 0), 2);
    EXPECT_EQ(s.Bits()[6], 0);  // padding untouched
    EXPECT_EQ(Pixel(s, 0, 1), 3);
    EXPECT_EQ(Pixel(s, 2, 1), 5);
    EXPECT_EQ(Pixel(s, 3, 1), 0);
    // Past the last pixel: cut at the end, nothing beyond is written.
    s.FillRun(4, 2, 127, 7);
    EXPECT_EQ(Pixel(s, 3, 2), 0);
    EXPECT_EQ(Pixel(s, 4, 2), 7);
    EXPECT_EQ(Pixel(s, 5, 2), 7);
    EXPECT_EQ(s.Bits()[2 * 8 + 6], 0);
    s.FillRun(0, 3, 5, 7);  // starts past the end
    s.FillRun(0, 0, 0, 7);  // count 0
    EXPECT_EQ(Pixel(s, 0, 0), 0);
}

TEST(PictureSurface, CopyOutDibIsBottomUp)
{
    struct Size
    {
        uint16_t W, H;
    };
    for (const Size size : {Size {320, 200}, Size {5, 3}}) {
        CPictureSurface s(size.W, size.H);
        s.Create(size.W, size.H);
        PaletteBytes palette;
        s.SetPalette(&palette.Block);
        s.FillRun(0, 0, uint8_t(size.W < 127 ? size.W : 127), 5);  // top row starts with 5
        s.SetPixel(0, size.H - 1, 6);  // bottom row starts with 6
        const std::vector<uint8_t> dib = s.CopyOutDib();
        const uint32_t stride = (size.W + 3u) & ~3u;
        ASSERT_EQ(dib.size(), 1064u + stride * size.H);
        BITMAPINFOHEADER h;
        std::memcpy(&h, dib.data(), 40);
        EXPECT_EQ(h.biSize, 40u);
        EXPECT_EQ(h.biWidth, size.W);
        EXPECT_EQ(h.biHeight, size.H);
        EXPECT_EQ(h.biBitCount, 8);
        EXPECT_EQ(h.biSizeImage, 0u);
        EXPECT_EQ(dib[40 + 4 * 1 + 2], 4);  // entry 1 red: 1 << 2
        EXPECT_EQ(dib[1064], 6);  // first row: the bottom one
        EXPECT_EQ(dib[1064 + size_t(stride) * (size.H - 1)], 5);
    }
}

TEST(PictureSurface, PictureTooLargeIsLeftOut)
{
    CPictureSurface s(320, 200);
    s.Create(65535, 65535);
    EXPECT_TRUE(s.MemoryDC());
    EXPECT_EQ(s.Bitmap(), nullptr);
    EXPECT_EQ(s.Bits(), nullptr);
    PaletteBytes palette;
    s.SetPalette(&palette.Block);
    s.FillRun(0, 0, 10, 1);
    EXPECT_TRUE(s.CopyOutDib().empty());
}

namespace {

struct RendererMovie
{
    explicit RendererMovie(const VidBytes& v) : File(v.Bytes)
    {
        EXPECT_EQ(Movie.Load(File.CPath()).Status, VidLoadStatus::Ok);
    }
    TempFile File;
    CVidMovie Movie;
};

// 3 x 2 frames: each a run frame filling with one value, delays given.
VidBytes ThreeByTwo(std::initializer_list<std::pair<uint16_t, uint8_t>> frames)
{
    VidBytes v = VidBytes::Header(uint16_t(frames.size()), 3, 2);
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(i & 63, (i * 2) & 63, (i * 3) & 63); });
    for (auto [delay, value] : frames)
        v.Frame(3, delay, {0x86, value});
    return v;
}

std::vector<uint8_t> Bits24(const CFrameRenderer& r)
{
    DIBSECTION ds;
    EXPECT_EQ(GetObjectA(r.Bitmap(), sizeof ds, &ds), int(sizeof ds));
    const uint8_t* bits = static_cast<const uint8_t*>(ds.dsBm.bmBits);
    return std::vector<uint8_t>(bits, bits + ds.dsBmih.biSizeImage);
}

}  // namespace

TEST(FrameRenderer, ConvertsToBottomUpBgr)
{
    VidBytes v = VidBytes::Header(1, 3, 2);
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(i, 2 * i, 3 * i); });
    v.Frame(3, 1, {3, 1, 2, 3, 3, 4, 5, 6});  // top row 1 2 3, bottom row 4 5 6
    RendererMovie m(v);
    CFrameRenderer r(m.Movie);
    const BITMAPINFOHEADER& info = r.Info();
    EXPECT_EQ(info.biBitCount, 24);
    EXPECT_EQ(info.biHeight, 2);
    EXPECT_EQ(info.biSizeImage, 24u);
    EXPECT_EQ(info.biXPelsPerMeter, 10000);
    const std::vector<uint8_t> bits = Bits24(r);
    // Row 0 of the section is the bottom row: pixel 4 is (r, g, b) = (16, 32, 48).
    EXPECT_EQ(bits[0], 48);
    EXPECT_EQ(bits[1], 32);
    EXPECT_EQ(bits[2], 16);
    EXPECT_EQ(bits[6], 72);  // pixel 6: blue 18 << 2
    EXPECT_EQ(bits[9], 0);  // padding
    EXPECT_EQ(bits[12], 12);  // top row, pixel 1: blue 3 << 2
}

TEST(FrameRenderer, WalksTheTableToItsEnd)
{
    // The third frame starts at tick 0 too: it is a frame, not the end.
    RendererMovie m(ThreeByTwo({{0, 1}, {0, 2}, {3, 3}}));
    CFrameRenderer r(m.Movie);
    EXPECT_EQ(r.TotalTicks(), 3u);
    uint32_t tick = 99;
    ASSERT_TRUE(r.NextFrame(tick));
    EXPECT_EQ(tick, 0u);
    ASSERT_TRUE(r.NextFrame(tick));
    EXPECT_EQ(tick, 0u);
    const std::vector<uint8_t> last = Bits24(r);
    EXPECT_FALSE(r.NextFrame(tick));
    EXPECT_EQ(Bits24(r), last);
    r.Rewind();
    EXPECT_EQ(r.Position(), 0u);
    EXPECT_NE(Bits24(r), last);
}

TEST(FrameRenderer, TotalTicksTruncates)
{
    for (auto [samples, ticks] : {std::pair<uint32_t, uint32_t> {925, 5}, {924, 4}}) {
        VidBytes v = VidBytes::Header(1, 3, 2);
        v.Sound(std::vector<uint8_t>(samples, 1)).Frame(3, 0, {0x86, 0});
        RendererMovie m(v);
        EXPECT_EQ(CFrameRenderer(m.Movie).TotalTicks(), ticks);
    }
}

TEST(FrameRenderer, EmptyTable)
{
    RendererMovie m(VidBytes::Header(0, 3, 2));
    CFrameRenderer r(m.Movie);
    EXPECT_EQ(r.TotalTicks(), 0u);
    uint32_t tick = 0;
    EXPECT_FALSE(r.NextFrame(tick));
}

// The 24-bit picture after every frame equals the 8-bit picture seen through
// its colour table, however little each frame changes: a delta frame on one
// row, a palette that recolours rows no frame touches, a frame from a row.
TEST(FrameRenderer, EveryFrameMatchesItsPicture)
{
    VidBytes v = VidBytes::Header(5, 5, 4);
    v.GreyPalette().Frame(3, 1, {0x94, 3});  // all 3
    v.Frame(1, 1, {0x80 + 6, 2, 9, 8, 0});  // row 1, two pixels
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(63 - (i & 63), i & 63, 7); }).Frame(1, 1, {0});
    v.FrameFromRow(1, 3, {0x82, 1, 5, 0});  // row 3 only
    v.Frame(1, 1, {0x80 + 4, 4, 1, 2, 3, 4, 0});  // across rows 0 and 1
    RendererMovie m(v);
    CFrameRenderer r(m.Movie);
    for (int frame = 0; frame < 5; ++frame) {
        SCOPED_TRACE(frame);
        const CPictureSurface& s = r.Surface();
        const std::vector<uint8_t> bits = Bits24(r);
        const uint32_t stride = DibStride(5, 24);
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 5; ++x) {
                const RGBQUAD c = s.ColorTable()[s.Bits()[y * s.Stride() + x]];
                const uint8_t* p = bits.data() + (3 - y) * stride + 3 * x;
                ASSERT_EQ(p[0], c.rgbBlue) << x << "," << y;
                ASSERT_EQ(p[1], c.rgbGreen) << x << "," << y;
                ASSERT_EQ(p[2], c.rgbRed) << x << "," << y;
            }
        }
        uint32_t tick;
        r.NextFrame(tick);
    }
}

// Rewind starts from a fresh picture: a first frame that paints only some
// pixels, or brings no palette, shows nothing left over from the last frame.
TEST(FrameRenderer, RewindForgetsTheLastPicture)
{
    VidBytes v = VidBytes::Header(2, 4, 2);
    v.GreyPalette().FrameFromRow(1, 0, {1, 9, 0}).FrameFromRow(1, 1, {0x81, 1, 7, 0});
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(63 - (i & 63), 0, 0); });  // after the last frame: unused
    RendererMovie m(v);
    CFrameRenderer first(m.Movie);
    const std::vector<uint8_t> fresh = Bits24(first);
    uint32_t tick;
    ASSERT_TRUE(first.NextFrame(tick));
    EXPECT_NE(Bits24(first), fresh);
    first.Rewind();
    EXPECT_EQ(Bits24(first), fresh);
}
