/*
 * Exports movies to GIF, reads each file back with giflib and compares it with the movie decoded
 * straight from its frame table. ExportAndRead writes and rereads the file; ExpectFaithful then
 * matches whole screens as packed RGB values and times in hundredths of a second. Movie times are
 * counted in samples and GIF delays in whole hundredths, so the general check allows for rounding,
 * while separate tests pin down exact delays, rectangles, palettes and split delays. Refusal and a
 * failed write are checked on ExportGif's result alone.
 */
#include "export/gif_export.h"

#include <cstdio>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include "playback/picture_surface.h"
#include "tests/support/export_support.h"
#include "vid/decode.h"

namespace {

using Rgb = std::vector<uint32_t>;

// Each table entry's picture as the movie shows it, with its times.
struct ShownPicture
{
    Rgb Pixels;
    uint32_t Start;
    uint32_t End;
};

// An entry that changes only some pixels builds on the picture and palette left by the one before
// it. So one surface serves the whole table and entries are decoded in order, those shown for no
// time included. Indices in the result are the table's own indices.
std::vector<ShownPicture> MoviePictures(const CVidMovie& movie)
{
    std::vector<ShownPicture> shown;
    CPictureSurface surface(movie.File().Width(), movie.File().Height());
    surface.Create(movie.File().Width(), movie.File().Height());
    for (uint32_t i = 0; i < movie.Frames().Count; ++i) {
        DecodeEntry(movie.Frames()[i], surface);
        Rgb pixels;
        for (uint32_t y = 0; y < surface.Height(); ++y) {
            for (uint32_t x = 0; x < surface.Width(); ++x) {
                // Rows lie Stride() bytes apart, which can be more than Width(). The value is
                // packed as 0xRRGGBB, as ReadGif packs it, so whole pictures can be compared with
                // ==.
                const RGBQUAD c = surface.ColorTable()[surface.Bits()[y * surface.Stride() + x]];
                pixels.push_back(uint32_t(c.rgbRed) << 16 | uint32_t(c.rgbGreen) << 8 | c.rgbBlue);
            }
        }
        shown.push_back({pixels, uint32_t(movie.Frames()[i].Start), uint32_t(movie.Frames()[i].End)});
    }
    return shown;
}

struct GifFrameRead
{
    Rgb Screen;  // the whole screen after this frame is drawn
    uint32_t StartCs;
    uint32_t DelayCs;
    // Good for its rectangle only: its ColorMap points into memory that DGifCloseFile frees before
    // ReadGif returns. Whether the frame had a map is kept in OwnColors.
    GifImageDesc Desc;
    bool OwnColors;
};

struct GifRead
{
    bool LoopsForever = false;
    std::vector<GifFrameRead> Frames;
};

// Reads the file back with giflib and draws each frame onto the screen.
GifRead ReadGif(const std::string& path)
{
    GifRead read;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    // ASSERT macros need a void function, so this one checks with EXPECT and returns by hand. A
    // file that does not open gives no frames, which ExpectFaithful then reports.
    EXPECT_NE(gif, nullptr);
    if (gif == nullptr)
        return read;
    EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    Rgb screen(size_t(gif->SWidth) * gif->SHeight, 0);
    // The file stores delays, not starts, so a frame's start is the sum of the delays before it:
    // delays 2, 5, 2 start at 0, 2 and 7.
    uint32_t time = 0;
    for (int k = 0; k < gif->ImageCount; ++k) {
        const SavedImage& image = gif->SavedImages[k];
        for (int e = 0; e < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& block = image.ExtensionBlocks[e];
            // giflib keeps the data after the application name as the next extension block. That
            // block holds a 1 and a 16-bit repeat count, low byte first, where 0 means without
            // end.
            if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11
                && std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && e + 1 < image.ExtensionBlockCount) {
                const ExtensionBlock& loop = image.ExtensionBlocks[e + 1];
                read.LoopsForever =
                    loop.ByteCount == 3 && loop.Bytes[0] == 1 && loop.Bytes[1] == 0 && loop.Bytes[2] == 0;
            }
        }
        GraphicsControlBlock control {};
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, k, &control), GIF_OK);
        // The drawing below relies on this mode: earlier pixels stay, so a frame may cover a small
        // rectangle of `screen` and the rest still counts as shown.
        EXPECT_EQ(control.DisposalMode, DISPOSE_DO_NOT);
        EXPECT_EQ(control.TransparentColor, NO_TRANSPARENT_COLOR);
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        const GifImageDesc& d = image.ImageDesc;
        for (int y = 0; y < d.Height; ++y) {
            for (int x = 0; x < d.Width; ++x) {
                const GifColorType c = map->Colors[image.RasterBits[y * d.Width + x]];
                screen[size_t(d.Top + y) * gif->SWidth + d.Left + x] =
                    uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
            }
        }
        read.Frames.push_back({screen, time, uint32_t(control.DelayTime), d, image.ImageDesc.ColorMap != nullptr});
        time += uint32_t(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return read;
}

GifRead ExportAndRead(const CVidMovie& movie, GifExportResult* result = nullptr)
{
    const std::string path = TempPath("movie.gif");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    const GifExportResult done = ExportGif(movie, out);
    // Closing writes out what stdio still buffers; ReadGif opens the file by name and could
    // otherwise find it short.
    std::fclose(out);
    EXPECT_TRUE(done.Ok) << done.Message;
    if (result != nullptr)
        *result = done;
    return ReadGif(path);
}

// Left unrounded, so that each caller sets its own tolerance: 185 samples, one tick, give about
// 1.68.
double Cs(uint32_t samples) { return samples * 100.0 / kSamplesPerSecond; }

// Every GIF frame shows, exactly, a picture the movie shows within 2/100 s
// of the frame's start; no frame shows for less than 2/100 s; the pictures
// come in the movie's order; the total is the movie's length within 1/100 s;
// every picture the movie shows for 5/100 s or more is in the GIF.
void ExpectFaithful(const CVidMovie& movie, const GifRead& gif)
{
    const std::vector<ShownPicture> pictures = MoviePictures(movie);
    ASSERT_FALSE(gif.Frames.empty());
    EXPECT_TRUE(gif.LoopsForever);
    // The search resumes at the last match, not after it, so several GIF frames may show one
    // picture (a split delay) but none may go back to an earlier one.
    size_t next = 0;
    std::vector<bool> seen(pictures.size(), false);
    for (size_t k = 0; k < gif.Frames.size(); ++k) {
        const GifFrameRead& frame = gif.Frames[k];
        EXPECT_GE(frame.DelayCs, 2u) << "frame " << k;
        bool found = false;
        for (size_t j = next; j < pictures.size() && !found; ++j) {
            // The last entry counts even when it lasts no time, since no later picture can take
            // its place.
            const bool shown = pictures[j].End > pictures[j].Start || j + 1 == pictures.size();
            // The 2.5 is the permitted 2/100 s and half a hundredth for rounding the start.
            if (shown && pictures[j].Pixels == frame.Screen && Cs(pictures[j].Start) <= frame.StartCs + 2.5
                && (k == 0 || Cs(pictures[j].End) + 2.5 >= frame.StartCs)) {
                found = true;
                seen[j] = true;
                next = j;
            }
        }
        EXPECT_TRUE(found) << "GIF frame " << k << " at " << frame.StartCs
                           << " cs shows no picture of the movie near then";
    }
    for (size_t j = 0; j < pictures.size(); ++j) {
        // A picture equal to the one before it may be merged into that one's frame, so only the
        // first of such a run has to be found.
        const bool distinct = j == 0 || pictures[j].Pixels != pictures[j - 1].Pixels;
        if (Cs(pictures[j].End - pictures[j].Start) >= 5.0 && distinct) {
            EXPECT_TRUE(seen[j]) << "picture " << j << " is missing";
        }
    }
    // A last delay raised to the minimum of 2 moves the end: with a start at 7 and an end at 8.39
    // the GIF stops at 9, still within 1.
    const GifFrameRead& last = gif.Frames.back();
    EXPECT_NEAR(double(last.StartCs + last.DelayCs), Cs(pictures.back().End), 1.0);
}

}  // namespace

TEST(GifExport, EveryPictureExactAndTimedWithShortOnesFolded)
{
    // Delays of 1 tick (1.7/100 s) fold into the next; 0 shows for no time.
    const TempFile file(TestMovie(7, 5, {{4}, {1}, {1}, {0}, {3}, {1}, {9}, {2}, {1}, {30}}).Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    GifExportResult result;
    const GifRead gif = ExportAndRead(movie, &result);
    ExpectFaithful(movie, gif);
    EXPECT_EQ(result.Pictures, gif.Frames.size());
    EXPECT_LT(gif.Frames.size(), movie.Frames().Count);  // some were folded
}

// Delays are exact: starts rounded to the nearest 1/100 s (one tick, 1.68
// cs, is 2), and a picture shown exactly 2/100 s keeps its own frame.
TEST(GifExport, DelaysAreRoundedAndTwoHundredthsAreKept)
{
    // Starts at ticks 0, 1 and 4 (0, 1.68 and 6.71 cs), the end at 5 (8.39 cs).
    const TempFile file(TestMovie(4, 3, {{1}, {3}, {1}}).Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    const GifRead gif = ExportAndRead(movie);
    ExpectFaithful(movie, gif);
    std::vector<uint32_t> delays;
    for (const GifFrameRead& frame : gif.Frames)
        delays.push_back(frame.DelayCs);
    // 2 - 0, 7 - 2, and the last at least 2.
    EXPECT_EQ(delays, (std::vector<uint32_t> {2, 5, 2}));
}

TEST(GifExport, OnlyTheChangedRectangleAndOwnColoursOnlyWhenThePaletteChanges)
{
    VidBytes v = VidBytes::Header(4, 6, 4);
    v.GreyPalette();
    v.Frame(3, 6, {0x80 + 24, 10});  // all pixels 10
    v.Frame(1, 6, {0x80 + 8, 2, 20, 21, 0x80 + 4, 1, 22, 0});  // (2,1),(3,1) and (2,2)
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(i & 63, 0, 0); });
    v.Frame(1, 6, {0});  // no pixel changes; the colours do
    v.Frame(1, 6, {0x80 + 23, 1, 50, 0});  // the last pixel
    const TempFile file(v.Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    const GifRead gif = ExportAndRead(movie);
    ExpectFaithful(movie, gif);
    ASSERT_EQ(gif.Frames.size(), 4u);
    auto rect = [](const GifImageDesc& d) { return std::vector<int> {d.Left, d.Top, d.Width, d.Height}; };
    EXPECT_EQ(rect(gif.Frames[0].Desc), (std::vector<int> {0, 0, 6, 4}));
    EXPECT_EQ(rect(gif.Frames[1].Desc), (std::vector<int> {2, 1, 2, 2}));
    // No index changed, but the same indices now stand for other colours, so the whole screen is
    // drawn again.
    EXPECT_EQ(rect(gif.Frames[2].Desc), (std::vector<int> {0, 0, 6, 4}));
    EXPECT_EQ(rect(gif.Frames[3].Desc), (std::vector<int> {5, 3, 1, 1}));
    EXPECT_FALSE(gif.Frames[0].OwnColors);
    EXPECT_FALSE(gif.Frames[1].OwnColors);
    EXPECT_TRUE(gif.Frames[2].OwnColors);
    // The shared map still holds the first palette, so a frame after the change needs its own map
    // even though the palette did not change again just before it.
    EXPECT_TRUE(gif.Frames[3].OwnColors);
}

TEST(GifExport, APictureThatDoesNotChangeShowsLongerAndLongDelaysSplit)
{
    VidBytes v = VidBytes::Header(3, 2, 2);
    v.GreyPalette();
    v.Frame(3, 60000, {0x80 + 4, 7});  // 60000 ticks: about 1007 s, past one delay's 655 s
    v.Frame(1, 10, {0});  // the same picture again
    v.Frame(1, 10, {1, 9, 0});
    const TempFile file(v.Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    const GifRead gif = ExportAndRead(movie);
    ASSERT_EQ(gif.Frames.size(), 3u);  // the first picture in two delays, then the last
    // 65535 is the largest value of the 16-bit delay field. Of the roughly 100,700 hundredths,
    // about 35,000 are left for a second frame with the same screen, and the repeated picture's 10
    // ticks are added there.
    EXPECT_EQ(gif.Frames[0].DelayCs, 65535u);
    EXPECT_EQ(gif.Frames[0].Screen, gif.Frames[1].Screen);
    EXPECT_NEAR(double(gif.Frames[2].StartCs), Cs(movie.Frames()[2].Start), 1.0);
    EXPECT_NEAR(double(gif.Frames[2].StartCs + gif.Frames[2].DelayCs), Cs(movie.Frames()[2].End), 1.0);
}

TEST(GifExport, RefusesAMovieWithoutFramesAndReportsAFailedWrite)
{
    const TempFile empty(VidBytes::Header(0, 4, 4).GreyPalette().Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(empty.CPath()).Status, VidLoadStatus::Ok);
    std::FILE* out = std::fopen("/dev/null", "wb");
    EXPECT_FALSE(ExportGif(movie, out).Ok);
    std::fclose(out);

    const TempFile file(TestMovie(8, 8, {{3}, {3}}).Bytes);
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    // On Linux each write to this device fails with ENOSPC, whose system message is the text
    // expected below.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // A GIF this small can fit in stdio's buffer, where writes still appear to succeed. The
    // failure shows only on a flush, so the export has to flush before it decides on Ok; the
    // fclose here comes too late to count.
    const GifExportResult result = ExportGif(movie, full);
    std::fclose(full);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Message, "No space left on device");
}

TEST(GifExport, TheDemoMovie)
{
    CVidMovie movie;
    ASSERT_EQ(movie.Load(QUENLO_SOURCE_DIR "/samples/demo.vid").Status, VidLoadStatus::Ok);
    ExpectFaithful(movie, ExportAndRead(movie));
}
