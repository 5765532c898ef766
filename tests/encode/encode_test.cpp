// quenlo-tool encode: PNG and BMP frames, WAVE sound, refusals.
#include <gtest/gtest.h>

#include <png.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "encode/magick.h"
#include "playback/picture_surface.h"
#include "tests/support/tool_run.h"
#include "tests/support/vid_bytes.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A PNG of `rows` already packed at `bitDepth`, with `palette` (RGB triples)
// for colour type 3.
std::vector<uint8_t> Png(uint32_t width, uint32_t height, int colorType, int bitDepth,
                         const std::vector<std::vector<uint8_t>>& rows, const std::vector<uint8_t>& palette = {},
                         bool interlaced = false)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng failed";
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        [](png_structp) {});
    png_set_IHDR(png, info, width, height, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colors;
    for (size_t i = 0; i + 2 < palette.size(); i += 3)
        colors.push_back({palette[i], palette[i + 1], palette[i + 2]});
    if (!colors.empty())
        png_set_PLTE(png, info, colors.data(), int(colors.size()));
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const auto& row : rows)
        pointers.push_back(const_cast<png_bytep>(row.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An uncompressed BMP with a 40-byte header; `rows` top row first, packed at
// `bits`, written bottom-up (or top-down with a negative height).
std::vector<uint8_t> Bmp(int32_t width, int32_t height, uint16_t bits, const std::vector<std::vector<uint8_t>>& rows,
                         const std::vector<uint8_t>& bgrx = {}, uint32_t compression = 0)
{
    const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
    const uint32_t count = uint32_t(std::abs(height));
    const uint32_t offset = 14 + 40 + uint32_t(bgrx.size());
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + stride * count);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, compression);
    Put32(out, stride * count);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, uint32_t(bgrx.size() / 4));
    Put32(out, 0);
    out.insert(out.end(), bgrx.begin(), bgrx.end());
    for (uint32_t r = 0; r < count; ++r) {
        std::vector<uint8_t> row = rows[height < 0 ? r : count - 1 - r];
        row.resize(stride, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// A baseline JPEG of `rgb` (three bytes a pixel), through libjpeg-turbo.
std::vector<uint8_t> Jpeg(int width, int height, const std::vector<uint8_t>& rgb, int quality = 95)
{
    tjhandle compressor = tjInitCompress();
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, rgb.data(), width, 0, height, TJPF_RGB, &bytes, &size, TJSAMP_444, quality, 0);
    std::vector<uint8_t> out(bytes, bytes + size);
    tjFree(bytes);
    tjDestroy(compressor);
    return out;
}

std::vector<uint8_t> Wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                          const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    Put32(out, uint32_t(4 + 8 + 16 + 8 + data.size()));
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, format);
    Put16(out, channels);
    Put32(out, rate);
    Put32(out, rate * channels * bits / 8);
    Put16(out, uint16_t(channels * bits / 8));
    Put16(out, bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& bytes, size_t n)
{
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
}

// The path of a file that does not exist yet, removed again at the end.
struct OutputFile
{
    explicit OutputFile(const char* name) : File({}, name) { std::filesystem::remove(File.Path()); }
    bool Exists() const { return std::filesystem::exists(File.Path()); }
    TempFile File;
};

// Six by three pictures: 0s in one, a diagonal in the other.
const std::vector<std::vector<uint8_t>> kRowsA = {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}};
const std::vector<std::vector<uint8_t>> kRowsB = {{3, 0, 0, 0, 0, 0}, {1, 3, 1, 1, 1, 1}, {2, 2, 3, 2, 2, 2}};
const std::vector<uint8_t> kPaletteRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 200, 100, 50};
const std::vector<uint8_t> kPaletteBgrx = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 50, 100, 200, 0};

TEST(EncodeTool, PngAndBmpFramesWithSound)
{
    // Frame 3 packs two pixels a byte: a 4-bit PNG, interlaced.
    std::vector<std::vector<uint8_t>> packed;
    for (const auto& row : kRowsA)
        packed.push_back({uint8_t(row[0] << 4 | row[1]), uint8_t(row[2] << 4 | row[3]), uint8_t(row[4] << 4 | row[5])});
    const TempFile first(Png(6, 3, PNG_COLOR_TYPE_PALETTE, 8, kRowsA, kPaletteRgb), "a.png");
    const TempFile second(Bmp(6, 3, 8, kRowsB, kPaletteBgrx), "b.bmp");
    const TempFile third(Png(6, 3, PNG_COLOR_TYPE_PALETTE, 4, packed, kPaletteRgb, true), "c.png");
    std::vector<uint8_t> samples(3000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint8_t(i * 13);
    const TempFile sound(Wave(1, 1, 11025, 8, samples), "s.wav");
    OutputFile out("movie.vid");

    const ToolRun run =
        RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(first.Path()) + " " + Quoted(second.Path()) + " "
                + Quoted(third.Path()) + " --delay 3 --base-delay 1 --audio " + Quoted(sound.Path()) + " --end-marker");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const uintmax_t size = std::filesystem::file_size(out.File.Path());
    // Four ticks a frame: 3 x 740 samples of pictures, then the rest of the
    // sound. Frame 3 goes back to frame 1: 6 bytes of fills beat 9 of delta codes.
    EXPECT_EQ(run.Out,
              out.File.Path() + ": 3 frames, 0.272 s, " + std::to_string(size)
                  + " bytes; bytes per frame: run 9 (2 frames), delta 12 (1 frame), delta from row none\n");

    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(movie.File().BaseDelay(), 1);
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    ASSERT_EQ(frames.Count, 3u);
    EXPECT_EQ(frames[2].Start, 2 * 740u);
    ASSERT_EQ(movie.SoundTrack().Length, samples.size());
    EXPECT_EQ(std::memcmp(movie.SoundTrack().Data, samples.data(), samples.size()), 0);
    const CGrowArray<CBlockRef>& blocks = movie.File().Blocks();
    EXPECT_EQ(blocks[blocks.Count - 1]->Kind(), 20);

    CPictureSurface surface(6, 3);
    surface.Create(6, 3);
    const std::vector<std::vector<uint8_t>>* expected[] = {&kRowsA, &kRowsB, &kRowsA};
    for (uint32_t f = 0; f < 3; ++f) {
        DecodeEntry(frames[f], surface);
        for (uint32_t y = 0; y < 3; ++y)
            EXPECT_EQ(std::memcmp(surface.Bits() + y * surface.Stride(), (*expected[f])[y].data(), 6), 0)
                << f << " " << y;
    }
    // (200, 100, 50) in 6 bits, shown times 4.
    EXPECT_EQ(surface.ColorTable()[3].rgbRed, 200);
    EXPECT_EQ(surface.ColorTable()[3].rgbGreen, 100);
    EXPECT_EQ(surface.ColorTable()[3].rgbBlue, 52);
}

// An indexed BMP with `codes` as its pixels (compression 1: RLE8, 2: RLE4)
// and an info header of `headerSize` bytes (40; 108 for V4, 124 for V5).
std::vector<uint8_t> CodedBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t headerSize,
                              const std::vector<uint8_t>& codes)
{
    const uint32_t offset = 14 + headerSize + uint32_t(kPaletteBgrx.size());
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + uint32_t(codes.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, headerSize);
    Put32(out, uint32_t(width));
    Put32(out, uint32_t(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, compression);
    Put32(out, uint32_t(codes.size()));
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, uint32_t(kPaletteBgrx.size() / 4));
    Put32(out, 0);
    out.resize(14 + headerSize, 0);  // V4 and V5 fields: masks, colour space, intent
    out.insert(out.end(), kPaletteBgrx.begin(), kPaletteBgrx.end());
    out.insert(out.end(), codes.begin(), codes.end());
    return out;
}

// Run-length coded BMPs (RLE8, RLE4) and the V4 and V5 headers common tools
// write by default are read, pixel for pixel.
TEST(EncodeTool, RunLengthAndNewerHeaderBmps)
{
    // kRowsB, bottom row first. RLE8: runs, a literal (padded to 16 bits),
    // a move right, ends of row and of the picture.
    const std::vector<uint8_t> rle8 = {2, 2, 1, 3, 3, 2, 0, 0,  // 2 2 3 2 2 2
                                       0, 3, 1, 3, 1, 0, 3, 1, 0, 0,  // 1 3 1 (padded), 1 1 1
                                       1, 3, 0, 2, 5, 0, 0, 1};  // 3, then 0s by the move
    // RLE4: a run alternates its two values, literals pack two a byte.
    const std::vector<uint8_t> rle4 = {2, 0x22, 0,    3,    0x32, 0x20, 1, 0x20, 0, 0,  // 2 2 | 3 2 2 | 2
                                       0, 5,    0x13, 0x11, 0x10, 0,    1, 0x10, 0, 0,  // 1 3 1 1 1 (padded) | 1
                                       1, 0x30, 5,    0x00, 0,    1};  // 3 | 0 0 0 0 0
    const std::vector<std::vector<uint8_t>> bits4 = {{0x30, 0x00, 0x00}, {0x13, 0x11, 0x11}, {0x22, 0x32, 0x22}};
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> File;
    };
    std::vector<uint8_t> v5 = Bmp(6, 3, 4, bits4, kPaletteBgrx);
    const Case cases[] = {
        {"rle8", CodedBmp(6, 3, 8, 1, 40, rle8)},
        {"rle8-v5", CodedBmp(6, 3, 8, 1, 124, rle8)},
        {"rle4-v4", CodedBmp(6, 3, 4, 2, 108, rle4)},
        {"uncompressed-v5", CodedBmp(6, 3, 4, 0, 124, std::vector<uint8_t>(v5.begin() + 14 + 40 + 16, v5.end()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempFile frame(c.File, "f.bmp");
        OutputFile out("movie.vid");
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(frame.Path()));
        ASSERT_EQ(run.Exit, 0) << run.Err;
        CVidMovie movie;
        ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
        CPictureSurface surface(6, 3);
        surface.Create(6, 3);
        DecodeEntry(movie.Frames()[0], surface);
        for (uint32_t y = 0; y < 3; ++y) {
            const std::vector<uint8_t> row(surface.Bits() + y * surface.Stride(),
                                           surface.Bits() + y * surface.Stride() + 6);
            EXPECT_EQ(row, kRowsB[y]) << y;
        }
        EXPECT_EQ(surface.ColorTable()[3].rgbRed, 200);
    }
}

// Truecolour pictures of at most 256 colours come back exactly, whatever
// file they come in; pictures of more come back close. --fps times them.
// `rgb` pictures (each `width` x `height`) as one file in MagickCore's
// `format`, with `delays` in hundredths of a second for an animation.
std::vector<uint8_t> MagickFile(const char* format, uint32_t width, uint32_t height,
                                const std::vector<std::vector<uint8_t>>& rgb, const std::vector<size_t>& delays = {})
{
    StartMagick();
    Image* list = nullptr;
    for (size_t i = 0; i < rgb.size(); ++i) {
        Image* picture = MagickImageFromRgb(rgb[i].data(), width, height);
        if (picture == nullptr)
            return {};
        picture->delay = i < delays.size() ? delays[i] : 0;
        picture->ticks_per_second = 100;
        AppendImageToList(&list, picture);
    }
    ImageInfo* info = AcquireImageInfo();
    CopyMagickString(info->magick, format, sizeof info->magick);
    CopyMagickString(list->magick, format, sizeof list->magick);
    SetImageOption(info, "webp:lossless", "true");
    ExceptionInfo* exception = AcquireExceptionInfo();
    size_t length = 0;
    // unsigned char* in ImageMagick 6, void* in 7.
    auto* blob = static_cast<unsigned char*>(ImagesToBlob(info, list, &length, exception));
    std::vector<uint8_t> bytes(blob, blob + (blob != nullptr ? length : 0));
    RelinquishMagickMemory(blob);
    DestroyExceptionInfo(exception);
    DestroyImageInfo(info);
    DestroyImageList(list);
    return bytes;
}

// An OS/2 BMP: a 12-byte header, a colour table of three-byte entries for
// 8 bits; `rows` top row first, written bottom-up.
std::vector<uint8_t> Os2Bmp(uint16_t width, uint16_t bits, const std::vector<std::vector<uint8_t>>& rows,
                            const std::vector<uint8_t>& bgr = {})
{
    const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
    const uint32_t offset = 14 + 12 + uint32_t(bgr.size());
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + stride * uint32_t(rows.size()));
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 12);
    Put16(out, width);
    Put16(out, uint32_t(rows.size()));
    Put16(out, 1);
    Put16(out, bits);
    out.insert(out.end(), bgr.begin(), bgr.end());
    for (size_t r = rows.size(); r-- > 0;) {
        std::vector<uint8_t> row = rows[r];
        row.resize(stride, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Pictures our own readers don't take, read by MagickCore: every pixel as it
// was (the colours are ones a .vid shows exactly).
TEST(EncodeTool, PicturesMagickCoreReads)
{
    // 6 x 3: red, green, blue, a grey and white, in rows.
    const uint8_t colours[5][3] = {{252, 0, 0}, {0, 252, 0}, {0, 0, 252}, {128, 128, 128}, {252, 252, 252}};
    std::vector<uint8_t> rgb;
    for (int p = 0; p < 18; ++p)
        rgb.insert(rgb.end(), colours[(p + p / 6) % 5], colours[(p + p / 6) % 5] + 3);
    std::vector<std::vector<uint8_t>> bgrRows(3), rgb555Rows(3), indexRows(3);
    std::vector<uint8_t> bgrTable;
    for (const auto& c : colours)
        bgrTable.insert(bgrTable.end(), {c[2], c[1], c[0]});
    bgrTable.resize(256 * 3);  // an OS/2 table has an entry for every index
    for (int p = 0; p < 18; ++p) {
        const uint8_t* c = &rgb[size_t(p) * 3];
        bgrRows[p / 6].insert(bgrRows[p / 6].end(), {c[2], c[1], c[0]});
        // Five bits a channel: 252 is 31, 128 is 16 (shown as 132 once scaled back: not used).
        const uint16_t v = uint16_t((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | c[2] >> 3);
        rgb555Rows[p / 6].insert(rgb555Rows[p / 6].end(), {uint8_t(v), uint8_t(v >> 8)});
        indexRows[p / 6].push_back(uint8_t((p + p / 6) % 5));
    }
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Grey;  // the grey is kept (16-bit BMPs hold 5 bits a channel)
    };
    const Case cases[] = {
        {"x.gif", MagickFile("GIF", 6, 3, {rgb}), true},        {"x.tiff", MagickFile("TIFF", 6, 3, {rgb}), true},
        {"x.webp", MagickFile("WEBP", 6, 3, {rgb}), true},      {"os2-24.bmp", Os2Bmp(6, 24, bgrRows), true},
        {"os2-8.bmp", Os2Bmp(6, 8, indexRows, bgrTable), true}, {"rgb555.bmp", Bmp(6, 3, 16, rgb555Rows), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Bytes.empty());
        const TempFile picture(c.Bytes, c.Name);
        OutputFile out("movie.vid");
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(picture.Path()));
        ASSERT_EQ(run.Exit, 0) << run.Err;
        CVidMovie movie;
        ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
        ASSERT_EQ(movie.Frames().Count, 1u);
        CPictureSurface surface(6, 3);
        surface.Create(6, 3);
        DecodeEntry(movie.Frames()[0], surface);
        for (int p = 0; p < 18; ++p) {
            const RGBQUAD& shown = surface.ColorTable()[surface.Bits()[(p / 6) * surface.Stride() + p % 6]];
            const uint8_t* source = &rgb[size_t(p) * 3];
            if (!c.Grey && source[0] == 128)
                continue;
            EXPECT_EQ((std::vector<int> {shown.rgbRed, shown.rgbGreen, shown.rgbBlue}),
                      (std::vector<int> {source[0], source[1], source[2]}))
                << p;
        }
    }
}

// An animated GIF is its pictures, each shown for its own delay (one of
// less than 2/100 s, as web browsers do, for 1/10 s); the tool takes back
// its own GIF export, every picture and time as they were.
TEST(EncodeTool, AnimatedGifKeepsItsDelays)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int f = 0; f < 3; ++f)
        pictures.push_back(std::vector<uint8_t>(4 * 2 * 3, uint8_t(f * 100)));
    const TempFile gif(MagickFile("GIF", 4, 2, pictures, {50, 0, 25}), "three.gif");
    OutputFile out("movie.vid");
    ASSERT_EQ(RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(gif.Path()) + " --fps 30").Exit, 0);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(movie.Frames().Count, 3u);
    // 0.5 s, 0.1 s, 0.25 s: ticks 0, 30, 36, 51 (0.85 s), each on the nearest.
    const uint64_t ends[] = {30, 36, 51};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(movie.Frames()[i].End, ends[i] * kSamplesPerTick) << i;

    const std::string demo = std::string(QUENLO_SOURCE_DIR) + "/samples/demo.vid";
    OutputFile exported("demo.gif"), again("again.vid");
    ASSERT_EQ(RunTool("export " + Quoted(demo) + " " + Quoted(exported.File.Path())).Exit, 0);
    const ToolRun run = RunTool("encode " + Quoted(again.File.Path()) + " " + Quoted(exported.File.Path()));
    ASSERT_EQ(run.Exit, 0) << run.Err;
    CVidMovie before, after;
    ASSERT_EQ(before.Load(demo.c_str()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(after.Load(again.File.CPath()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(after.Frames().Count, before.Frames().Count);
    CPictureSurface a(320, 200), b(320, 200);
    a.Create(320, 200);
    b.Create(320, 200);
    size_t differing = 0;
    for (uint32_t i = 0; i < before.Frames().Count; ++i) {
        // GIF delays are hundredths of a second, a tick 1/59.6 s: within a tick.
        EXPECT_NEAR(double(after.Frames()[i].Start), double(before.Frames()[i].Start), kSamplesPerTick) << i;
        DecodeEntry(before.Frames()[i], a);
        DecodeEntry(after.Frames()[i], b);
        for (uint32_t y = 0; y < 200; ++y) {
            for (uint32_t x = 0; x < 320; ++x) {
                const RGBQUAD& p = a.ColorTable()[a.Bits()[y * a.Stride() + x]];
                const RGBQUAD& q = b.ColorTable()[b.Bits()[y * b.Stride() + x]];
                differing += p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue;
            }
        }
    }
    EXPECT_EQ(differing, 0u);
}

TEST(EncodeTool, TruecolourPicturesComeBackExactly)
{
    // 100 colours a reader can show (multiples of 4), 20 x 10 pixels.
    std::vector<std::vector<uint8_t>> rgbRows, bgrRows, bgrxRows, greyRows;
    std::vector<uint8_t> expected, grey;
    for (uint32_t y = 0; y < 10; ++y) {
        std::vector<uint8_t> rgb, bgr, bgrx, g;
        for (uint32_t x = 0; x < 20; ++x) {
            const uint32_t n = (x * 7 + y * 3) % 100;
            const uint8_t r = uint8_t(n * 4 % 256), gr = uint8_t(n * 36 % 256), b = uint8_t(252 - n * 8 % 256);
            rgb.insert(rgb.end(), {r, gr, b});
            bgr.insert(bgr.end(), {b, gr, r});
            bgrx.insert(bgrx.end(), {b, gr, r, 0});
            expected.insert(expected.end(), {r, gr, b});
            const uint8_t level = uint8_t((x + y) * 8);
            g.insert(g.end(), {level, level});  // 16 bits, big-endian: level x 257
            grey.insert(grey.end(), {level, level, level});
        }
        rgbRows.push_back(rgb);
        bgrRows.push_back(bgr);
        bgrxRows.push_back(bgrx);
        greyRows.push_back(g);
    }
    const TempFile png(Png(20, 10, PNG_COLOR_TYPE_RGB, 8, rgbRows), "a.png");
    const TempFile bmp24(Bmp(20, 10, 24, bgrRows), "b.bmp");
    const TempFile bmp32(Bmp(20, -10, 32, bgrxRows), "c.bmp");
    const TempFile grey16(Png(20, 10, PNG_COLOR_TYPE_GRAY, 16, greyRows), "d.png");
    OutputFile out("true.vid");
    const ToolRun run =
        RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(png.Path()) + " " + Quoted(bmp24.Path()) + " "
                + Quoted(bmp32.Path()) + " " + Quoted(grey16.Path()) + " --fps 12");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // Two scenes: the colours, then the greys.
    EXPECT_NE(run.Out.find(": 4 frames, 0.336 s, "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(" bytes, 2 palette blocks, mean PSNR 100.00 dB; "), std::string::npos) << run.Out;

    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    ASSERT_EQ(frames.Count, 4u);
    CPictureSurface surface(20, 10);
    surface.Create(20, 10);
    for (uint32_t f = 0; f < 4; ++f) {
        // At 12 a second: ticks 0, 5 (4.97), 10 (9.93), 15 (14.90), ending on 20.
        EXPECT_EQ(frames[f].Start, f * 5 * 185u);
        DecodeEntry(frames[f], surface);
        const std::vector<uint8_t>& want = f < 3 ? expected : grey;
        for (uint32_t p = 0; p < 200; ++p) {
            const RGBQUAD& c = surface.ColorTable()[surface.Bits()[p / 20 * surface.Stride() + p % 20]];
            ASSERT_EQ((std::vector<int> {c.rgbRed, c.rgbGreen, c.rgbBlue}),
                      (std::vector<int> {want[p * 3], want[p * 3 + 1], want[p * 3 + 2]}))
                << "frame " << f << " pixel " << p;
        }
    }
    EXPECT_EQ(frames[3].End, 20 * 185u);
}

// 32-bit BMPs with bit fields: masks of 24 bits or more (up to all 32) are
// scaled to 8 bits exactly, as narrower ones are.
TEST(EncodeTool, WideBitFieldMasks)
{
    struct Case
    {
        const char* Name;
        uint32_t Masks[3];  // red, green, blue
        int Red[2];  // of each pixel; green and blue are 200 and 64
    };
    // The pixels' 8-bit fields are 200 and 64; a wider field is the same
    // share of its mask's top (the 25-bit one about half of it).
    const uint32_t pixels[2] = {0xC8C8C8C8, 0x40404040};
    const Case cases[] = {
        {"24-bit red", {0x00FFFFFF, 0xFF000000, 0xFF000000}, {200, 64}},
        {"25-bit red", {0x01FFFFFF, 0xFF000000, 0xFF000000}, {100, 32}},  // 0x1C8C8C8 and 0x0404040 of 0x1FFFFFF
        {"32-bit red", {0xFFFFFFFF, 0x0000FF00, 0x000000FF}, {200, 64}},
        {"32-bit every colour", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {200, 64}},
    };
    const int others[2] = {200, 64};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> masks, row;
        for (const uint32_t mask : c.Masks)
            Put32(masks, mask);
        for (const uint32_t pixel : pixels)
            Put32(row, pixel);
        const TempFile frame(Bmp(2, 1, 32, {row}, masks, 3), "fields.bmp");
        OutputFile out("fields.vid");
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(frame.Path()));
        ASSERT_EQ(run.Exit, 0) << run.Err;
        CVidMovie movie;
        ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
        CPictureSurface surface(2, 1);
        surface.Create(2, 1);
        DecodeEntry(movie.Frames()[0], surface);
        for (uint32_t x = 0; x < 2; ++x) {
            const RGBQUAD& shown = surface.ColorTable()[surface.Bits()[x]];
            EXPECT_EQ((std::vector<int> {shown.rgbRed, shown.rgbGreen, shown.rgbBlue}),
                      (std::vector<int> {c.Red[x], others[x], others[x]}))
                << x;
        }
    }
}

// A JPEG: quantised, dithered, close to what it shows.
TEST(EncodeTool, JpegIsQuantised)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x)
            rgb.insert(rgb.end(), {uint8_t(x * 4), uint8_t(y * 5), uint8_t((x + y) * 2)});
    }
    const TempFile jpeg(Jpeg(64, 48, rgb), "smooth.jpg");
    OutputFile out("jpeg.vid");
    const ToolRun run =
        RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(jpeg.Path()) + " --colors 64 --stats");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const size_t at = run.Out.find("\"psnr\": ");
    ASSERT_NE(at, std::string::npos) << run.Out;
    EXPECT_GT(std::stod(run.Out.substr(at + 8)), 25.0) << run.Out;  // MagickCore alone, dithering too: 26.8 dB
    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(movie.File().Width(), 64);
    // 1 / 10 s: the default for truecolour pictures.
    EXPECT_EQ(movie.Frames()[0].End, 6 * 185u);
}

TEST(EncodeTool, SoundIsMixedDownAndResampled)
{
    const TempFile frame(Bmp(2, -1, 8, {{0, 1}}, kPaletteBgrx), "f.bmp");
    OutputFile out("sound.vid");
    const auto trackOf = [&](const std::vector<uint8_t>& wave) {
        const TempFile sound(wave, "s.wav");
        // With no delay the frame takes no time, and the track is the sound alone.
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(frame.Path())
                                    + " --delay 0 --audio " + Quoted(sound.Path()));
        EXPECT_EQ(run.Exit, 0) << run.Err;
        CVidMovie movie;
        EXPECT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
        const CByteBuffer& track = movie.SoundTrack();
        return std::vector<uint8_t>(track.Data, track.Data + track.Length);
    };

    // 8-bit stereo at the movie's rate: the mean of the channels, exactly.
    const std::vector<uint8_t> stereo = trackOf(Wave(1, 2, 11025, 8, {200, 100, 128, 0, 255, 255}));
    EXPECT_EQ(stereo, (std::vector<uint8_t> {150, 64, 255}));

    // One second of a 441 Hz tone, 16-bit stereo at 22050 Hz: half the
    // samples, the same tone.
    std::vector<uint8_t> data;
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 22050; ++i) {
        const int16_t v = int16_t(std::lround(16000 * std::sin(2 * pi * 441 * i / 22050)));
        Put16(data, uint16_t(v));
        Put16(data, uint16_t(v));
    }
    const std::vector<uint8_t> tone = trackOf(Wave(1, 2, 22050, 16, data));
    ASSERT_NEAR(double(tone.size()), 11025, 2);
    for (size_t i = 500; i < 10500; ++i)
        ASSERT_NEAR(tone[i], 128 + 62.5 * std::sin(2 * pi * 441 * double(i) / 11025), 2.0) << i;
}

struct RefusedCase
{
    const char* Name;
    std::vector<std::pair<std::vector<uint8_t>, const char*>> Frames;  // bytes, file name
    std::vector<uint8_t> Sound;
    std::string Message;  // "FRAME" stands for the path of the last frame, "SOUND" for the sound's
};

TEST(EncodeTool, RefusedInputsLeaveNoFile)
{
    const auto picture = [](uint32_t width) {
        std::vector<std::vector<uint8_t>> rows(2, std::vector<uint8_t>(width, 1));
        return Png(width, 2, PNG_COLOR_TYPE_PALETTE, 8, rows, kPaletteRgb);
    };
    const std::vector<uint8_t> good = picture(6);
    const std::vector<uint8_t> wide = picture(7);
    std::vector<uint8_t> rgbRow(18, 9), greyRow(6, 9);
    std::vector<uint8_t> manyColours(300 * 4, 0);
    const std::string usable = "; neither quenlo-tool's own reader (PCM of 8 or 16 bits, mono or stereo) nor the "
                               "installed GStreamer plugins decode it.";
    std::vector<uint8_t> noise(64 * 64 * 3);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 2654435761u >> 13);
    const std::vector<uint8_t> jpeg = Jpeg(64, 64, noise);
    const std::vector<RefusedCase> cases = {
        // 16-bit BMPs go to MagickCore (EncodeTool.PicturesMagickCoreReads); one cut short it refuses.
        {"16-bit BMP cut short", {{Cut(Bmp(6, 2, 16, {rgbRow, rgbRow}, {}), 60), "rgb.bmp"}}, {}, ""},
        {"GIF cut short", {{{'G', 'I', 'F', '8', '9', 'a', 6, 0, 1, 0, 0x80, 0, 0}, "cut.gif"}}, {}, ""},
        {"truecolour PNG cut short",
         {{Cut(Png(6, 1, PNG_COLOR_TYPE_RGB, 8, {rgbRow}), 50), "rgb.png"}},
         {},
         "\"FRAME\" is not a readable PNG file: the file is cut short.\n"},
        {"24-bit BMP cut short",
         {{Cut(Bmp(6, 2, 24, {rgbRow, rgbRow}), 70), "rgb.bmp"}},
         {},
         "\"FRAME\" is not a readable BMP file: its pixels are cut short.\n"},
        {"JPEG cut short",
         {{Cut(jpeg, jpeg.size() * 3 / 4), "cut.jpg"}},
         {},
         "\"FRAME\" is not a readable JPEG file: Premature end of JPEG file.\n"},
        {"truecolour of another size",
         {{Png(6, 1, PNG_COLOR_TYPE_RGB, 8, {rgbRow}), "a.png"},
          {Png(5, 1, PNG_COLOR_TYPE_GRAY, 8, {greyRow}), "b.png"}},
         {},
         "\"FRAME\" is 5 x 1 pixels, but the movie's pictures are 6 x 1; give --size WIDTHxHEIGHT to scale them all to "
         "one size.\n"},
        {"JPEG in a BMP",
         {{Bmp(6, 1, 8, {greyRow}, kPaletteBgrx, 4), "jpeg.bmp"}},
         {},
         "\"FRAME\" is not a readable BMP file: it is compressed in a way other than RLE8 or RLE4; those and "
         "uncompressed BMP files can be read.\n"},
        {"BMP cut short",
         {{Cut(Bmp(6, 3, 8, kRowsA, kPaletteBgrx), 80), "cut.bmp"}},
         {},
         "\"FRAME\" is not a readable BMP file: its pixels are cut short.\n"},
        {"PNG cut short",
         {{Cut(good, 60), "cut.png"}},
         {},
         "\"FRAME\" is not a readable PNG file: the file is cut short.\n"},
        {"text",
         {{{'h', 'e', 'l', 'l', 'o'}, "notes.png"}},
         {},
         "\"FRAME\" is not a PNG, JPEG, BMP, GIF, TIFF or WebP picture.\n"},
        {"other size",
         {{good, "a.png"}, {wide, "b.png"}},
         {},
         "\"FRAME\": Frame 2 is 7 x 2 pixels, but frame 1 is 6 x 2; all frames of a movie have one size.\n"},
        {"too wide",
         {{Png(70000, 1, PNG_COLOR_TYPE_PALETTE, 8, {std::vector<uint8_t>(70000, 0)}, kPaletteRgb), "wide.png"}},
         {},
         "\"FRAME\": Frame 1 is 70000 x 1 pixels; a .vid picture is 1 to 65535 pixels wide and high.\n"},
        {"300 colours",
         {{Bmp(6, 1, 8, {greyRow}, manyColours), "many.bmp"}},
         {},
         "\"FRAME\": Frame 1 has a palette of 300 colours; a .vid palette holds at most 256.\n"},
        // WAVE files our reader refuses go to GStreamer (float, 24-bit and six-channel ones are
        // taken: EncodeVideo.WaveFilesOfEveryKind); these it can't decode either.
        {"MP3 in a WAVE, damaged",
         {{good, "a.png"}},
         Wave(0x55, 1, 11025, 0, std::vector<uint8_t>(64, 7)),
         "\"SOUND\" holds sound in WAVE format 85 (MP3)" + usable + "\n"},
        {"unknown format",
         {{good, "a.png"}},
         Wave(0x1234, 1, 11025, 8, std::vector<uint8_t>(64, 7)),
         "\"SOUND\" holds sound in WAVE format 4660" + usable + "\n"},
        {"not a wave",
         {{good, "a.png"}},
         {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '},
         "\"SOUND\" is not a WAVE file.\n"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::unique_ptr<TempFile>> files;
        std::string arguments;
        for (const auto& [bytes, name] : c.Frames) {
            files.push_back(std::make_unique<TempFile>(bytes, name));
            arguments += " " + Quoted(files.back()->Path());
        }
        std::string message = c.Message;
        const auto replace = [&](const std::string& key, const std::string& path) {
            for (size_t at; (at = message.find(key)) != std::string::npos;)
                message.replace(at, key.size(), path);
        };
        replace("FRAME", files.back()->Path());
        if (!c.Sound.empty()) {
            files.push_back(std::make_unique<TempFile>(c.Sound, "sound.wav"));
            arguments += " --audio " + Quoted(files.back()->Path());
            replace("SOUND", files.back()->Path());
        }
        OutputFile out("refused.vid");
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + arguments);
        EXPECT_EQ(run.Exit, 2);
        // MagickCore's own words follow ours: only the start is known.
        if (message.empty())
            EXPECT_EQ(run.Err.rfind("\"" + files.back()->Path() + "\" is not a readable ", 0), 0u) << run.Err;
        else
            EXPECT_EQ(run.Err, message);
        EXPECT_EQ(run.Out, "");
        EXPECT_FALSE(out.Exists());
    }
}

TEST(EncodeTool, UsageErrors)
{
    const TempFile frame(Bmp(2, 1, 8, {{0, 1}}, kPaletteBgrx), "f.bmp");
    const std::string f = Quoted(frame.Path());
    const std::string usage =
        "usage: quenlo-tool encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS] "
        "[--audio SOUND.wav] [--end-marker]\n"
        "       quenlo-tool encode OUT.vid PICTURE...|VIDEO [--size WxH] [--fps F] [--colors N] "
        "[--dither none|ordered|diffusion] [--palette movie|scene|frame] [--audio SOUND.wav|--no-audio] "
        "[--stats]\n";
    const std::pair<std::string, std::string> cases[] = {
        {"", "quenlo-tool: " + usage},
        {"OUT", "quenlo-tool: " + usage},
        {"OUT " + f + " --delay 65536",
         "quenlo-tool: encode: --delay must be a number of ticks from 0 to 65535, got '65536'\n"},
        {"OUT " + f + " --base-delay x",
         "quenlo-tool: encode: --base-delay must be a number of ticks from 0 to 65535, got 'x'\n"},
        {"OUT " + f + " --audio", "quenlo-tool: encode: --audio needs a value\n" + usage},
        {"OUT " + f + " --loop",
         "quenlo-tool: encode: unknown option '--loop'\n" + usage
             + "Run 'quenlo-tool encode --help' for its options.\n"},
    };
    OutputFile out("usage.vid");
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(arguments);
        std::string line = arguments;
        if (line.compare(0, 3, "OUT") == 0)
            line.replace(0, 3, Quoted(out.File.Path()));
        const ToolRun run = RunTool("encode " + line);
        EXPECT_EQ(run.Exit, 1);
        EXPECT_EQ(run.Err, message);
        EXPECT_FALSE(out.Exists());
    }
    // A forgotten OUT.vid must not turn the first frame's file into a movie.
    const TempFile second(Bmp(2, 1, 8, {{0, 1}}, kPaletteBgrx), "g.bmp");
    const std::string before = Slurp(frame.Path());
    const ToolRun run = RunTool("encode " + f + " " + Quoted(second.Path()));
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(run.Err, "quenlo-tool: encode: the movie's name must end in .vid, got '" + frame.Path() + "'\n");
    EXPECT_EQ(Slurp(frame.Path()), before);
}

}  // namespace

// A PNG that declares a size and holds no pixels: a few bytes can claim
// 65535 x 65535.
std::vector<uint8_t> HeaderOnlyPng(uint32_t width, uint32_t height, uint8_t colorType)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](const char* type, std::vector<uint8_t> data) {
        const uint32_t n = uint32_t(data.size());
        png.insert(png.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        const uint32_t crc = uint32_t(crc32(0, body.data(), uInt(body.size())));
        png.insert(png.end(), body.begin(), body.end());
        png.insert(png.end(), {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)});
    };
    chunk("IHDR",
          {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width), uint8_t(height >> 24),
           uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height), 8, colorType, 0, 0, 0});
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        chunk("PLTE", {1, 2, 3});
    chunk("IDAT", {0x78, 0x9C, 0x03, 0x00});
    chunk("IEND", {});
    return png;
}

// Where memory can't be had, the frame is refused like any other (exit 2,
// no file), not ended by an exception. Address space is limited for the
// run, which the sanitizers' shadow memory does not allow.
#if !defined(__SANITIZE_ADDRESS__)
TEST(EncodeTool, PictureTooLargeForMemoryIsRefused)
{
    TempFile frame(HeaderOnlyPng(65535, 65535, PNG_COLOR_TYPE_PALETTE), "huge.png");
    TempFile err({}, "err.txt");
    const std::string out = frame.Path() + ".vid";
    const std::string command = "ulimit -v 1048576; " + std::string(QUENLO_TOOL_PATH) + " encode " + Quoted(out) + " "
        + Quoted(frame.Path()) + " >/dev/null 2>" + Quoted(err.Path());
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(Slurp(err.Path()).find("65535 x 65535 pixels is too large to read here."), std::string::npos)
        << Slurp(err.Path());
    EXPECT_FALSE(std::filesystem::exists(out));
}
#endif

// Declared sizes are checked before anything of that size is allocated or
// converted: pictures past 4096 x 4096 pixels, and sound that would pass the
// longest track once converted to 11025 Hz, are refused at once.
TEST(EncodeTool, DeclaredSizesAreCheckedFirst)
{
    const TempFile frame(Bmp(2, -1, 8, {{0, 1}}, kPaletteBgrx), "f.bmp");
    // 1-bit rows of 4097 pixels: 516 bytes each.
    std::vector<std::vector<uint8_t>> bits(4097, std::vector<uint8_t>(513, 0x55));
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Frame;
        std::vector<uint8_t> Sound;
        std::string Message;
    };
    const Case cases[] = {
        {"indexed-png",
         HeaderOnlyPng(65535, 65535, PNG_COLOR_TYPE_PALETTE),
         {},
         "65535 x 65535 pixels is too large to read here. Pictures of up to 16777216 pixels can be read."},
        {"truecolour-png",
         HeaderOnlyPng(5000, 4000, PNG_COLOR_TYPE_RGB),
         {},
         "5000 x 4000 pixels is too large to read here. Pictures of up to 16777216 pixels can be read."},
        {"1-bit-bmp",
         Bmp(4097, 4097, 1, bits, {0, 0, 0, 0, 255, 255, 255, 0}),
         {},
         "4097 x 4097 pixels is too large to read here. Pictures of up to 16777216 pixels can be read."},
        // 1.1 MB at 44 Hz: 276 million samples at 11025 Hz.
        {"44-hz-sound",
         {},
         Wave(1, 1, 44, 8, std::vector<uint8_t>(1100000, 128)),
         "would make 275625000 samples of sound at 11025 Hz (about 6 hours), more than a .vid movie can hold "
         "(268435456 samples, about 6 hours 45 minutes)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempFile picture(c.Frame, "p.png");
        const TempFile sound(c.Sound, "s.wav");
        OutputFile out("o.vid");
        const std::string frames = Quoted(c.Frame.empty() ? frame.Path() : picture.Path());
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + " " + frames
                                    + (c.Sound.empty() ? "" : " --audio " + Quoted(sound.Path())));
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_FALSE(out.Exists());
    }
}

// Indexed pictures of sides a .vid picture can't have are refused with
// --size as without it, before anything scales them.
TEST(EncodeTool, ImpossibleSidesAreRefusedWithSize)
{
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Picture;
        const char* Size;
    };
    // Headers and colour tables alone: the sides are refused before pixels are read.
    const Case cases[] = {
        {"bmp-70000x1", CodedBmp(70000, 1, 8, 0, 40, {}), "70000 x 1"},
        {"bmp-1x70000", CodedBmp(1, 70000, 8, 0, 40, {}), "1 x 70000"},
        {"bmp-0x4", CodedBmp(0, 4, 8, 0, 40, {}), "0 x 4"},
        {"bmp-4x0", CodedBmp(4, 0, 8, 0, 40, {}), "4 x 0"},
        {"png-70000x1", HeaderOnlyPng(70000, 1, PNG_COLOR_TYPE_PALETTE), "70000 x 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempFile picture(c.Picture, "picture");
        OutputFile out("o.vid");
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(picture.Path()) + " --size 8x8");
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Err,
                  "\"" + picture.Path() + "\": Frame 1 is " + c.Size
                      + " pixels; a .vid picture is 1 to 65535 pixels wide and high.\n");
        EXPECT_FALSE(out.Exists());
    }
}

// A photo larger than a movie's picture can be coded at is still read when
// --size scales it down to an ordinary movie; past twice that, or when the
// movie itself would be that large, it is refused at once.
TEST(EncodeTool, LargePicturesAreReadWhenScaledDown)
{
    // 4200 x 4000 (16.8 million pixels), a grey ramp left to right.
    std::vector<uint8_t> row(4200);
    for (uint32_t x = 0; x < 4200; ++x)
        row[x] = uint8_t(x * 255 / 4199);
    const TempFile photo(Png(4200, 4000, PNG_COLOR_TYPE_GRAY, 8, std::vector<std::vector<uint8_t>>(4000, row)),
                         "photo.png");
    {
        OutputFile out("scaled.vid");
        const ToolRun run =
            RunTool("encode " + Quoted(out.File.Path()) + " " + Quoted(photo.Path()) + " --size 320x200");
        ASSERT_EQ(run.Exit, 0) << run.Err;
        CVidMovie movie;
        ASSERT_EQ(movie.Load(out.File.CPath()).Status, VidLoadStatus::Ok);
        EXPECT_EQ(movie.File().Width(), 320);
        EXPECT_EQ(movie.File().Height(), 200);
    }
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Picture;
        std::string Options;
        std::string Message;
    };
    const Case cases[] = {
        {"at-its-own-size",
         {},
         "",
         "4200 x 4000 pixels is too large to read here. Pictures of up to 16777216 pixels can be read."},
        {"to-a-large-movie",
         {},
         " --size 5000x4000",
         "4200 x 4000 pixels is too large to read here. Pictures of up to 16777216 pixels can be read."},
        {"past-twice", HeaderOnlyPng(8193, 4096, PNG_COLOR_TYPE_RGB), " --size 320x200",
         "8193 x 4096 pixels is too large to read here. Pictures of up to 33554432 pixels can be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TempFile declared(c.Picture, "declared.png");
        OutputFile out("o.vid");
        const ToolRun run = RunTool("encode " + Quoted(out.File.Path()) + " "
                                    + Quoted(c.Picture.empty() ? photo.Path() : declared.Path()) + c.Options);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
        EXPECT_FALSE(out.Exists());
    }
}
