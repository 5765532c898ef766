/*
 * Checks the frame decoder by the calls it makes rather than by finished pixels. Block bytes go
 * through a temporary file and the real loader, then the decoder drives a recording sink whose
 * text log is compared with the expected list. Order and grouping count: a run split in two fails
 * even if it paints the same picture.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/core/vid_bytes.h"
#include "vid/decode.h"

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
    // Turns the source bytes into text during the call, so the log never depends on the pointer
    // afterwards.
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
    std::vector<uint8_t> Block;   // kind byte on
    std::vector<std::string> Calls;
};

// Load is checked with EXPECT because ASSERT needs a function returning void. Unless the file
// yields exactly one block, nothing is decoded and the list stays empty.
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

} // namespace

TEST(Decode, CodesBecomeRuns)
{
    // In kind 3, 0x83 5 fills three pixels with 5 and a plain 2 copies two bytes; in kind 1, 0x85
    // skips five pixels. A 0 ends kind 1 but is an empty copy in kind 3. Skips of 127 + 127 + 64
    // reach x 318, where a copy of four runs into the next row as one call.
    const DecodeCase cases[] = {
        {"run-fill-then-literal", 320, 1, {3, 0, 0, 0x83, 5, 2, 7, 8, 0xFF, 1, 0xFF, 1, 0x80 + 61, 1},
         {"fill 0,0 3 =5", "copy 3,0 2 [7 8]", "fill 5,0 127 =1", "fill 132,0 127 =1", "fill 259,0 61 =1"}},
        {"delta-skip-literal-end", 320, 1, {1, 0, 0, 0x85, 2, 10, 11, 0}, {"copy 5,0 2 [10 11]"}},
        {"delta-from-row-10", 320, 12, {4, 0, 0, 10, 0, 1, 9, 0}, {"copy 0,10 1 [9]"}},
        {"literal-across-rows", 320, 2, {1, 0, 0, 0x80 + 127, 0x80 + 127, 0x80 + 64, 4, 1, 2, 3, 4, 0},
         {"copy 318,0 4 [1 2 3 4]"}},
        {"empty-literal-and-fill", 2, 1, {3, 0, 0, 0, 0x80, 9, 0x82, 6}, {"copy 0,0 0 []", "fill 0,0 0 =9", "fill 0,0 2 =6"}},
        {"run-exactly-fills", 2, 2, {3, 0, 0, 0x84, 3}, {"fill 0,0 4 =3"}},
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
    // ASSERT, since the first frame is indexed below.
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    RecordingSink sink;
    DecodeEntry(movie.Frames()[0], sink);
    EXPECT_EQ(sink.Calls, (std::vector<std::string>{"palette", "fill 0,0 2 =4"}));
}
