/*
 * Feeds pictures and sound to CVidWriter, loads the bytes it produces with CVidMovie and checks
 * that the same movie comes back. A writer takes its frames one by one through AddFrame and hands
 * over the file in Finish, after which it refuses further calls. Size is tested as well as
 * content: slow reference searches in this file compute the fewest bytes a frame block can take,
 * and the writer must match them exactly. Fixed cases then pin the code bytes, the placing of
 * sound chunks and the refusals with their messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "playback/picture_surface.h"
#include "tests/support/vid_bytes.h"
#include "tests/support/movie_maker.h"
#include "vid/decode.h"
#include "vid/movie.h"
#include "vid/vid_writer.h"

namespace {

// Uses EXPECT rather than ASSERT because a fatal assertion can stand only in a function that
// returns void. After a failure it therefore still returns whatever bytes it has.
std::vector<uint8_t> Write(const InputMovie& movie)
{
    CVidWriter writer(movie.BaseDelay, movie.Sound);
    for (const InputFrame& frame : movie.Frames) {
        const VidWriteResult added = writer.AddFrame(frame.Picture, frame.Delay);
        EXPECT_TRUE(added.Ok()) << added.Message;
    }
    std::vector<uint8_t> file;
    const VidWriteResult finished = writer.Finish(movie.EndMarker, file);
    EXPECT_TRUE(finished.Ok()) << finished.Message;
    return file;
}

// Gives the 768 bytes of a full palette as the file stores them, with entries beyond the given
// colours left at 0. Expects at most 256 colours.
std::vector<uint8_t> Palette6(const std::vector<VidColor>& palette)
{
    std::vector<uint8_t> out(768, 0);
    for (size_t i = 0; i < palette.size(); ++i) {
        out[3 * i] = Nearest6Bit(palette[i].Red);
        out[3 * i + 1] = Nearest6Bit(palette[i].Green);
        out[3 * i + 2] = Nearest6Bit(palette[i].Blue);
    }
    return out;
}

// Reference code lengths by plain dynamic programming over every code at
// every position, kept apart from the writer's own search.
uint64_t ReferenceRunLength(const std::vector<uint8_t>& pixels)
{
    // best[j] is the fewest bytes that code the first j pixels. The last code covers 1 to 127 of
    // them, either as a literal of 1 + length bytes or, if they are equal, as a fill of 2. For
    // pixels 1 1 2 2, best[2] is 2 and best[4] is 4, against 5 for one literal.
    const size_t n = pixels.size();
    std::vector<uint64_t> best(n + 1, UINT64_MAX);
    best[0] = 0;
    for (size_t j = 1; j <= n; ++j) {
        bool same = true;
        for (size_t length = 1; length <= std::min<size_t>(127, j); ++length) {
            const size_t i = j - length;
            // The inner loop extends the code backwards one pixel at a time, so a single
            // comparison keeps the flag right for the whole stretch from i to j - 1.
            same = same && pixels[i] == pixels[j - 1];
            best[j] = std::min(best[j], best[i] + 1 + length);
            if (same)
                best[j] = std::min(best[j], best[i] + 2);
        }
    }
    return best[n];
}

uint64_t ReferenceDeltaLength(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& pixels, size_t begin)
{
    // Works like the run search, but a stretch equal to the previous picture is skipped for 1 byte
    // and there are no fills. Coding starts at begin; earlier entries of best stay at UINT64_MAX
    // and are not read, because length stops at j - begin.
    const size_t n = pixels.size();
    std::vector<uint64_t> best(n + 1, UINT64_MAX);
    best[begin] = 0;
    for (size_t j = begin + 1; j <= n; ++j) {
        bool unchanged = true;
        for (size_t length = 1; length <= std::min<size_t>(127, j - begin); ++length) {
            const size_t i = j - length;
            unchanged = unchanged && pixels[i] == previous[i];
            best[j] = std::min(best[j], best[i] + 1 + length);
            if (unchanged)
                best[j] = std::min(best[j], best[i] + 1);
        }
    }
    // Stop anywhere after the last change with an end code, or at the end without one.
    uint64_t total = best[n];
    // Walks back over the unchanged tail; at j, the pixels before j are coded and the end code
    // adds 1 byte. For an unchanged picture it reaches begin, where best is 0, and the total is 1.
    for (size_t j = n; j-- > begin && pixels[j] == previous[j];)
        total = std::min(total, best[j] + 1);
    return total;
}

// Fewest bytes of a frame block over the three codings; kind 4 starts at the
// first changed row, since an earlier row only leaves more to skip.
uint64_t ReferenceBlockLength(const std::vector<uint8_t>* previous, const VidPicture& picture)
{
    // The header of kinds 1 and 3 is 3 bytes, the kind and a 2-byte delay; kind 4 adds a 2-byte
    // start row, hence 5 below. A first frame has no picture to differ from, so run coding is its
    // sole choice.
    uint64_t best = 3 + ReferenceRunLength(picture.Pixels);
    if (previous == nullptr)
        return best;
    best = std::min(best, 3 + ReferenceDeltaLength(*previous, picture.Pixels, 0));
    const auto changed = std::mismatch(picture.Pixels.begin(), picture.Pixels.end(), previous->begin()).first;
    // With no changed pixel, mismatch returns the end, the division gives the height, and kind 4
    // is left out.
    const size_t row = size_t(changed - picture.Pixels.begin()) / picture.Width;
    if (row < picture.Height)
        best = std::min(best, 5 + ReferenceDeltaLength(*previous, picture.Pixels, row * picture.Width));
    return best;
}

TEST(VidWriter, RoundTripOfRandomMovies)
{
    uint32_t kinds[5] = {};
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const InputMovie input = CMovieMaker(seed).Make();
        const std::vector<uint8_t> bytes = Write(input);
        const TempFile file(bytes);
        CVidMovie movie;
        ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
        const CGrowArray<CBlockRef>& blocks = movie.File().Blocks();
        ASSERT_EQ(blocks[blocks.Count - 1]->Kind() == 20, input.EndMarker);

        const VidPicture& first = input.Frames[0].Picture;
        ASSERT_EQ(movie.File().FrameCount(), input.Frames.size());
        ASSERT_EQ(movie.File().Width(), first.Width);
        ASSERT_EQ(movie.File().Height(), first.Height);
        ASSERT_EQ(movie.File().BaseDelay(), input.BaseDelay);
        const CGrowArray<CMovieFrame>& frames = movie.Frames();
        ASSERT_EQ(frames.Count, input.Frames.size());

        CPictureSurface surface(uint16_t(first.Width), uint16_t(first.Height));
        surface.Create(uint16_t(first.Width), uint16_t(first.Height));
        uint32_t position = 0;
        uint32_t paletteChanges = 0;
        // Empty at first, so the 768 bytes of the first frame's palette differ from it and count
        // as a change.
        std::vector<uint8_t> inForce;
        const std::vector<uint8_t>* previous = nullptr;
        for (uint32_t f = 0; f < frames.Count; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            const InputFrame& in = input.Frames[f];
            const std::vector<uint8_t> palette = Palette6(in.Picture.Palette);
            if (palette != inForce) {
                ++paletteChanges;
                inForce = palette;
            }
            DecodeEntry(frames[f], surface);
            // Compared row by row because rows lie Stride() bytes apart in the surface but Width
            // apart in the input.
            for (uint32_t y = 0; y < first.Height; ++y)
                ASSERT_EQ(0,
                          std::memcmp(surface.Bits() + y * surface.Stride(), in.Picture.Pixels.data() + y * first.Width,
                                      first.Width));
            for (int i = 0; i < 256; ++i) {
                // The file holds 6-bit intensities and the surface shows them times 4, so 63
                // becomes 252 and full 255 is not reached.
                ASSERT_EQ(surface.ColorTable()[i].rgbRed, palette[3 * i] * 4);
                ASSERT_EQ(surface.ColorTable()[i].rgbGreen, palette[3 * i + 1] * 4);
                ASSERT_EQ(surface.ColorTable()[i].rgbBlue, palette[3 * i + 2] * 4);
            }
            // Sound placed before a frame can lengthen it on loading. The exact duration here also
            // shows that the writer puts no more sound before a frame than the frame lasts.
            const uint32_t duration = (input.BaseDelay + in.Delay) * kSamplesPerTick;
            ASSERT_EQ(frames[f].Start, position);
            ASSERT_EQ(frames[f].End, position + duration);
            position += duration;
            // Demands the smallest possible block, not just one that decodes correctly.
            ASSERT_EQ(frames[f].Block->TotalLength(), ReferenceBlockLength(previous, in.Picture));
            ++kinds[frames[f].Block->Kind()];
            previous = &in.Picture.Pixels;
        }
        uint32_t paletteBlocks = 0;
        for (uint32_t b = 0; b < blocks.Count; ++b)
            paletteBlocks += blocks[b]->Kind() == 2;
        // A repeated palette must not be written again, even when the input lists it with each
        // picture.
        EXPECT_EQ(paletteBlocks, paletteChanges);

        ASSERT_EQ(movie.HasSound(), !input.Sound.empty());
        if (!input.Sound.empty()) {
            const CByteBuffer& track = movie.SoundTrack();
            // The track lasts as long as the frames or the sound, whichever is longer, so just the
            // part that came from the input is compared below.
            ASSERT_EQ(track.Length, std::max<uint64_t>(position, input.Sound.size()));
            ASSERT_EQ(0, std::memcmp(track.Data, input.Sound.data(), input.Sound.size()));
        }
    }
    // Without these counts the loop could pass while the random movies left one of the three
    // codings unused.
    EXPECT_GT(kinds[1], 0u);
    EXPECT_GT(kinds[3], 0u);
    EXPECT_GT(kinds[4], 0u);
}

// The fixed one-colour palette keeps a second palette block out of movies built from these
// pictures.
VidPicture Picture(uint32_t width, uint32_t height, std::vector<uint8_t> pixels)
{
    return {width, height, std::move(pixels), {{255, 128, 0}}};
}

// Each case: the second frame's block bytes after a first frame of 0s.
struct CodingCase
{
    const char* Name;
    uint32_t Width;
    uint32_t Height;
    std::vector<uint8_t> Pixels;
    std::vector<uint8_t> Block;
};

TEST(VidWriter, CodesOfSecondFrame)
{
    // Block holds the whole block: kind, delay 2 as the bytes 2 and 0, then codes. A code of 1 to
    // 127 is a literal of that many pixels; with the high bit set, the low seven bits give the
    // length of a skip in kinds 1 and 4, or of a fill in kind 3. So 0x87, 1, 9 skips seven pixels
    // and writes a 9.
    const std::vector<CodingCase> cases = {
        {"unchanged: a lone end code", 4, 2, std::vector<uint8_t>(8, 0), {1, 2, 0, 0}},
        // Codes that reach the end of the picture need no end code.
        {"last pixel changed", 4, 2, {0, 0, 0, 0, 0, 0, 0, 9}, {1, 2, 0, 0x87, 1, 9}},
        {"first pixel changed", 4, 2, {9, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 1, 9, 0}},
        // A one-pixel gap is cheaper inside the literal than skipped.
        {"gap of one", 4, 2, {9, 0, 9, 0, 0, 0, 0, 0}, {1, 2, 0, 3, 9, 0, 9, 0}},
        // Row 1 of 130 wide: two skips to position 140 beat kind 4's longer header.
        {"row 1 of 130 wide",
         130,
         2,
         [] {
             // 140 = 13 + 127, hence the skips 0x8D and 0xFF. The block takes 8 bytes; kind 4 from
             // row 1 would need 5 for its header and 4 for its codes.
             std::vector<uint8_t> p(260, 0);
             p[140] = 7;
             return p;
         }(),
         {1, 2, 0, 0x8D, 0xFF, 1, 7, 0}},
        {"row 3 of 300 wide",
         300,
         4,
         [] {
             // Pixel 901 is column 1 of row 3. Starting at row 3 costs 9 bytes in all, while kind
             // 1 would need eight skips to get there and 14 bytes.
             std::vector<uint8_t> p(1200, 0);
             p[901] = 7;
             return p;
         }(),
         {4, 2, 0, 3, 0, 0x81, 1, 7, 0}},
        {"everything changed", 4, 2, std::vector<uint8_t>(8, 5), {3, 2, 0, 0x88, 5}},
        // Fills of two beat one literal of eight, by the end code's byte.
        {"pairs", 4, 2, {1, 1, 2, 2, 3, 3, 4, 4}, {3, 2, 0, 0x82, 1, 0x82, 2, 0x82, 3, 0x82, 4}},
    };
    for (const CodingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CVidWriter writer(0, {});
        ASSERT_TRUE(writer.AddFrame(Picture(c.Width, c.Height, std::vector<uint8_t>(c.Pixels.size(), 0)), 1).Ok());
        ASSERT_TRUE(writer.AddFrame(Picture(c.Width, c.Height, c.Pixels), 2).Ok());
        std::vector<uint8_t> file;
        ASSERT_TRUE(writer.Finish(false, file).Ok());
        // Finish(false) adds no end marker, so the file ends with the second frame's block.
        const std::vector<uint8_t> tail(file.end() - std::ptrdiff_t(c.Block.size()), file.end());
        EXPECT_EQ(tail, c.Block);
    }
}

TEST(VidWriter, SoundBeforeEachFrameInChunks)
{
    // Frame 1 lasts 400 ticks (74000 samples: two chunks), frame 2 one tick;
    // 1000 samples are left after the last frame.
    std::vector<uint8_t> sound(74000 + 185 + 1000);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = uint8_t(i * 7);
    CVidWriter writer(0, sound);
    ASSERT_TRUE(writer.AddFrame(Picture(2, 1, {1, 2}), 400).Ok());
    ASSERT_TRUE(writer.AddFrame(Picture(2, 1, {1, 3}), 1).Ok());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.Finish(true, bytes).Ok());

    const TempFile file(bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    const CGrowArray<CBlockRef>& blocks = movie.File().Blocks();
    std::vector<uint32_t> kinds, counts;
    for (uint32_t b = 0; b < blocks.Count; ++b) {
        kinds.push_back(blocks[b]->Kind());
        counts.push_back(
            IsSoundKind(blocks[b]->Kind()) ? static_cast<const CVidSoundChunk*>(blocks[b].Get())->SampleCount() : 0);
    }
    // The first chunk has kind 124 and later ones 125. A chunk's count is 16-bit, so 74000 samples
    // split into 65535 and 8465. For the second frame delta and run coding both take 6 bytes, and
    // the tie goes to kind 1.
    EXPECT_EQ(kinds, (std::vector<uint32_t> {2, 124, 125, 3, 125, 1, 125, 20}));
    EXPECT_EQ(counts, (std::vector<uint32_t> {0, 65535, 8465, 0, 185, 0, 1000, 0}));
    EXPECT_EQ(movie.Frames()[1].Start, 74000u);
    EXPECT_EQ(movie.SoundTrack().Length, sound.size());
}

TEST(VidWriter, StoresNearestIntensities)
{
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(VidIntensity(uint8_t(v)), Nearest6Bit(uint8_t(v))) << v;
    // Multiples of 4 are the values shown for stored intensities, so storing a loaded palette
    // again leaves it unchanged.
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(VidIntensity(uint8_t(4 * k)), k);
}

struct RefusalCase
{
    const char* Name;
    uint16_t BaseDelay;
    std::vector<VidPicture> Pictures;  // the last one is refused
    uint16_t Delay;
    VidWriteStatus Status;
    const char* Message;
};

TEST(VidWriter, Refusals)
{
    // In the last case a frame lasts 131070 ticks of 185 samples, or 24,247,950. Eleven frames
    // give 266,727,450 samples, still within the limit, and the twelfth passes it.
    const std::vector<RefusalCase> cases = {
        {"zero width",
         0,
         {Picture(0, 5, {})},
         1,
         VidWriteStatus::BadPictureSize,
         "Frame 1 is 0 x 5 pixels; a .vid picture is 1 to 65535 pixels wide and high."},
        {"too high",
         0,
         {Picture(1, 65536, std::vector<uint8_t>(65536))},
         1,
         VidWriteStatus::BadPictureSize,
         "Frame 1 is 1 x 65536 pixels; a .vid picture is 1 to 65535 pixels wide and high."},
        {"other size",
         0,
         {Picture(2, 2, {0, 0, 0, 0}), Picture(4, 1, {0, 0, 0, 0})},
         1,
         VidWriteStatus::SizeMismatch,
         "Frame 2 is 4 x 1 pixels, but frame 1 is 2 x 2; all frames of a movie have one size."},
        {"pixels missing",
         0,
         {Picture(2, 2, {0, 0, 0})},
         1,
         VidWriteStatus::BadPixelCount,
         "Frame 1 has 3 pixel values; 2 x 2 pixels need 4."},
        {"257 colours",
         0,
         {{1, 1, {0}, std::vector<VidColor>(257)}},
         1,
         VidWriteStatus::PaletteTooLarge,
         "Frame 1 has a palette of 257 colours; a .vid palette holds at most 256."},
        {"too long to time", 65535, std::vector<VidPicture>(12, Picture(1, 1, {0})), 65535, VidWriteStatus::TooLong,
         "The movie would last more than 268435456 samples (about 6 hours 45 minutes), longer than a .vid player can "
         "time."},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CVidWriter writer(c.BaseDelay, {});
        for (size_t i = 0; i + 1 < c.Pictures.size(); ++i)
            ASSERT_TRUE(writer.AddFrame(c.Pictures[i], c.Delay).Ok());
        const VidWriteResult refused = writer.AddFrame(c.Pictures.back(), c.Delay);
        EXPECT_EQ(refused.Status, c.Status);
        EXPECT_EQ(refused.Message, c.Message);
        // The refused frame is left out; what came before still makes a movie.
        std::vector<uint8_t> file;
        // Where the refused picture was the first, the writer holds no frame and Finish must fail
        // too.
        EXPECT_EQ(writer.Finish(false, file).Ok(), c.Pictures.size() > 1);
    }
}

TEST(VidWriter, RefusesFrame65536AndAnEmptyMovie)
{
    CVidWriter empty(0, {});
    std::vector<uint8_t> file;
    const VidWriteResult none = empty.Finish(false, file);
    EXPECT_EQ(none.Status, VidWriteStatus::NoFrames);
    EXPECT_EQ(none.Message, "A movie needs at least one frame.");

    CVidWriter writer(0, {});
    const VidPicture dot = Picture(1, 1, {0});
    // A delay of 0 keeps the movie's length at 0, so the limit on the number of frames is reached
    // without the one on time.
    for (uint32_t f = 0; f < 65535; ++f)
        ASSERT_TRUE(writer.AddFrame(dot, 0).Ok());
    const VidWriteResult refused = writer.AddFrame(dot, 0);
    EXPECT_EQ(refused.Status, VidWriteStatus::TooManyFrames);
    EXPECT_EQ(refused.Message, "A .vid movie holds at most 65535 frames; frame 65536 is one too many.");
    ASSERT_TRUE(writer.Finish(false, file).Ok());
    const TempFile written(file);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(written.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(movie.File().FrameCount(), 65535);
}

TEST(VidWriter, AFinishedWriterTakesNoMore)
{
    CVidWriter writer(0, {});
    const VidPicture dot = Picture(1, 1, {0});
    ASSERT_TRUE(writer.AddFrame(dot, 1).Ok());
    std::vector<uint8_t> file;
    ASSERT_TRUE(writer.Finish(false, file).Ok());
    // This copy shows that the refused calls below leave the caller's bytes as they were.
    const std::vector<uint8_t> first = file;
    const VidWriteResult again = writer.Finish(false, file);
    EXPECT_EQ(again.Status, VidWriteStatus::Finished);
    EXPECT_EQ(again.Message, "The movie is finished already.");
    EXPECT_EQ(writer.AddFrame(dot, 1).Status, VidWriteStatus::Finished);
    EXPECT_EQ(file, first);
}

}  // namespace
