/*
 * Builds small .vid streams byte by byte, loads them through CVidFile and compares the status, the
 * place of failure and the table of blocks with values worked out by hand. The malformed streams
 * go through a temporary file; the long one at the end is loaded from memory, so that prefixes of
 * it can stand for streams cut short. Other tests call the static measuring functions directly,
 * which tell how many bytes a frame's codes take and so where the next block starts. The rest
 * cover the growable array and the counted pointer to a block.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "tests/support/vid_bytes.h"
#include "vid/vid_file.h"

namespace {

// One stream and the load result expected of it; rows with status Ok are mixed in to pin the valid
// side of a limit. Offset and BlockIndex point at the block that failed, and both are 0 on success
// or when the failure lies in opening the file or in its header.
struct BadFileCase
{
    const char* Name;
    std::vector<uint8_t> Bytes;
    VidLoadStatus Status;
    uint32_t Offset;
    uint16_t BlockIndex;
};

// Works on its own copy, so the header bytes LoadCases shares between rows stay whole. Pass an n
// below the current size, since resize would otherwise pad with zeros.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t n)
{
    bytes.resize(n);
    return bytes;
}

// One 2 x 2 run frame that fills the picture: fill 4 with value 1.
VidBytes TinyMovie(uint16_t frames = 1)
{
    // The header takes 15 bytes and this frame 5 (kind, two bytes of delay, fill code, value), so
    // with one frame the next block starts at offset 20 and has index 1.
    VidBytes v = VidBytes::Header(frames, 2, 2);
    for (uint16_t i = 0; i < frames; ++i)
        v.Frame(3, 1, {0x84, 1});
    return v;
}

std::vector<BadFileCase> LoadCases()
{
    const auto header = VidBytes::Header(0, 320, 200).Bytes;
    // Offsets count from the start of the file. In end-then-zero the frame lies at 15, the marker
    // at 20 and the bad zero at 21, which makes it block 2. A frame count that disagrees with the
    // header is reported as BadHeader at 0, even where the blocks themselves parse.
    return {
        {"empty-file", {}, VidLoadStatus::OpenFailed, 0, 0},
        {"one-byte", {'V'}, VidLoadStatus::BadHeader, 0, 0},
        {"fourteen-bytes", Cut(header, 14), VidLoadStatus::BadHeader, 0, 0},
        {"header-only-no-frames", header, VidLoadStatus::Ok, 0, 0},
        {"mixed-case-magic", VidBytes {{'v', 'I', 'd', 0, 0, 0, 0, 64, 1, 200, 0, 0, 0, 0, 0}}.Bytes, VidLoadStatus::Ok,
         0, 0},
        {"magic-with-space", VidBytes {{'V', 'I', 'D', ' ', 0, 0, 0, 64, 1, 200, 0, 0, 0, 0, 0}}.Bytes,
         VidLoadStatus::BadHeader, 0, 0},
        {"header-says-two-frames", VidBytes::Header(2, 320, 200).Bytes, VidLoadStatus::BadHeader, 0, 0},
        {"kind-zero-first", VidBytes::Header(0, 320, 200).U8(0).Bytes, VidLoadStatus::BadBlock, 15, 0},
        {"palette-768-left", Cut(VidBytes::Header(0, 2, 2).GreyPalette().Bytes, 15 + 768), VidLoadStatus::BadBlock, 15,
         0},
        {"palette-exactly-769", VidBytes::Header(0, 2, 2).GreyPalette().Bytes, VidLoadStatus::Ok, 0, 0},
        {"no-end-marker", TinyMovie().Bytes, VidLoadStatus::Ok, 0, 0},
        {"one-end-marker", TinyMovie().U8(20).Bytes, VidLoadStatus::Ok, 0, 0},
        {"two-end-markers", TinyMovie().U8(20).U8(20).Bytes, VidLoadStatus::Ok, 0, 0},
        {"end-then-zero", TinyMovie().U8(20).U8(0).Bytes, VidLoadStatus::BadBlock, 21, 2},
        {"end-three-before-end", VidBytes::Header(1, 2, 2).U8(20).Frame(3, 1, {0x84, 1}).Bytes, VidLoadStatus::BadBlock,
         15, 0},
        {"literal-past-end", VidBytes::Header(1, 2, 2).Frame(3, 1, {4, 1, 2}).Bytes, VidLoadStatus::BadBlock, 15, 0},
        {"sound-past-end", VidBytes::Header(0, 2, 2).U8(124).Raw({0, 0, 0}).U16(10).Raw({1, 2, 3}).Bytes,
         VidLoadStatus::BadBlock, 15, 0},
        {"sound-cont-past-end", TinyMovie().U8(125).U16(3).Raw({1, 2}).Bytes, VidLoadStatus::BadBlock, 20, 1},
        {"sound-one-byte-past-end", VidBytes::Header(0, 2, 2).U8(124).Raw({0, 0, 0}).U16(3).Raw({1, 2}).Bytes,
         VidLoadStatus::BadBlock, 15, 0},
        {"sound-to-the-last-byte", VidBytes::Header(0, 2, 2).U8(124).Raw({0, 0, 0}).U16(3).Raw({1, 2, 3}).Bytes,
         VidLoadStatus::Ok, 0, 0},
        // A kind-4 frame starting past the picture has no codes: the next
        // block follows its 5-byte header at once.
        {"row-frame-past-the-picture", VidBytes::Header(2, 2, 2).FrameFromRow(1, 2, {}).Frame(3, 1, {0x84, 1}).Bytes,
         VidLoadStatus::Ok, 0, 0},
        {"one-frame-too-many", TinyMovie(2).Frame(3, 1, {0x84, 1}).Bytes, VidLoadStatus::BadHeader, 0, 0},
        {"frame-header-cut", VidBytes::Header(1, 2, 2).Raw({3, 1}).Bytes, VidLoadStatus::BadBlock, 15, 0},
        {"row-frame-header-cut", VidBytes::Header(1, 2, 2).Raw({4, 1, 0, 0}).Bytes, VidLoadStatus::BadBlock, 15, 0},
        {"unknown-kind-5", TinyMovie().U8(5).Bytes, VidLoadStatus::BadBlock, 20, 1},
    };
}

}  // namespace

TEST(VidFile, LoadStatusOfEachMalformedFile)
{
    for (const BadFileCase& c : LoadCases()) {
        SCOPED_TRACE(c.Name);
        TempFile file(c.Bytes);
        CVidFile vid;
        const VidLoadResult r = vid.Load(file.CPath());
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(r.Offset, c.Offset);
        EXPECT_EQ(r.BlockIndex, c.BlockIndex);
        EXPECT_EQ(vid.IsLoaded(), c.Status == VidLoadStatus::Ok);
        // A failed load must not keep values from a header it could read: sound-past-end declares
        // 2 x 2, yet the size reported afterwards is 320 x 200.
        if (c.Status != VidLoadStatus::Ok) {
            EXPECT_EQ(vid.Blocks().Count, 0u);
            EXPECT_EQ(vid.Width(), 320);
            EXPECT_EQ(vid.Height(), 200);
            EXPECT_EQ(vid.FrameCount(), 0);
            EXPECT_EQ(vid.BaseDelay(), 0);
        }
    }
}

TEST(VidFile, MissingFileIsOpenFailed)
{
    CVidFile vid;
    EXPECT_EQ(vid.Load("/nonexistent/quenlo/x.vid").Status, VidLoadStatus::OpenFailed);
}

TEST(VidFile, BlocksCoverTheFileInOrder)
{
    TempFile file(VidBytes::Header(2, 2, 2, 3)
                      .GreyPalette()
                      .Sound({1, 2, 3})
                      .Frame(3, 1, {0x84, 1})
                      .FrameFromRow(2, 1, {2, 5, 6, 0})
                      .U8(20)
                      .Bytes);
    CVidFile vid;
    ASSERT_EQ(vid.Load(file.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(vid.FrameCount(), 2);
    EXPECT_EQ(vid.Width(), 2);
    EXPECT_EQ(vid.BaseDelay(), 3);
    const auto& blocks = vid.Blocks();
    ASSERT_EQ(blocks.Count, 5u);
    const uint8_t kinds[] = {2, 124, 3, 4, 20};
    // The sound block is its kind, three bytes, a 2-byte count and 3 samples, which makes 9. The
    // kind-4 frame is a 5-byte header and 4 bytes of codes, counting the 0 that follows the filled
    // picture.
    const uint32_t lengths[] = {769, 9, 5, 9, 1};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(blocks[i]->Kind(), kinds[i]);
        EXPECT_EQ(blocks[i]->TotalLength(), lengths[i]);
    }
    auto* row = static_cast<const CVidFrameBlock*>(blocks[3].Get());
    EXPECT_EQ(row->StartRow(), 1);
    EXPECT_EQ(row->Delay(), 2);
    vid.Reset();
    EXPECT_FALSE(vid.IsLoaded());
    EXPECT_EQ(vid.Blocks().Count, 0u);
}

TEST(VidFile, DeltaCodesAfterFullPicture)
{
    // Codes fill the 2 x 2 picture; a following 0 is the frame's end code,
    // any other byte starts the next block.
    const uint8_t withEnd[] = {4, 1, 2, 3, 4, 0};
    EXPECT_EQ(CVidFile::MeasureDeltaCodes(2, 0, 2, withEnd, sizeof withEnd), 6u);
    const uint8_t withPalette[] = {4, 1, 2, 3, 4, 2};
    EXPECT_EQ(CVidFile::MeasureDeltaCodes(2, 0, 2, withPalette, sizeof withPalette), 5u);
}

TEST(VidFile, MeasureEdgeCases)
{
    // With no pixels to code, delta coding still takes a leading 0 as its end code and returns 1;
    // a byte such as 0x81 is left for the next block, which gives 0.
    const uint8_t zero[] = {0, 9};
    const uint8_t other[] = {0x81, 9};
    // Start row at or past the height.
    EXPECT_EQ(CVidFile::MeasureDeltaCodes(4, 4, 4, zero, 2), 1u);
    EXPECT_EQ(CVidFile::MeasureDeltaCodes(4, 4, 4, other, 2), 0u);
    // Width or height 0.
    EXPECT_EQ(CVidFile::MeasureRunCodes(0, 0, 4, other, 2), 0u);
    EXPECT_EQ(CVidFile::MeasureRunCodes(4, 0, 0, other, 2), 0u);
    EXPECT_EQ(CVidFile::MeasureDeltaCodes(0, 0, 4, zero, 2), 1u);
    EXPECT_EQ(CVidFile::MeasureDeltaCodes(4, 0, 0, other, 2), 0u);
    // Nothing available.
    EXPECT_EQ(CVidFile::MeasureDeltaCodes(4, 0, 4, zero, 0), 0u);
    // A literal longer than what is left reports its full length.
    const uint8_t literal[] = {5, 1, 2};
    // The code announces 5 pixels, so the result is 1 + 5 = 6 although 3 bytes are available. A
    // result above the available size shows that the codes run past the end.
    EXPECT_EQ(CVidFile::MeasureRunCodes(4, 0, 4, literal, 3), 6u);
}

TEST(GrowArray, GrowthSequence)
{
    CGrowArray<int> a;
    EXPECT_EQ(a.Capacity, 10u);
    // These steps add half the capacity, rounded down, but at least 50: 10 + 50 = 60, 110 + 55 =
    // 165, 165 + 82 = 247.
    const uint32_t expected[] = {60, 110, 165, 247, 370, 555};
    for (uint32_t capacity : expected) {
        while (a.Count < a.Capacity)
            a.Append(1);
        a.Append(1);
        EXPECT_EQ(a.Capacity, capacity);
    }
    CGrowArray<int> b;
    b.Reserve(200);
    while (b.Count < 200)
        b.Append(2);
    b.Append(2);
    EXPECT_EQ(b.Capacity, 300u);
    b.Clear();
    EXPECT_EQ(b.Count, 0u);
    EXPECT_EQ(b.Capacity, 300u);
}

// The reader's table only borrows: no owner can be made from its entries.
static_assert(!std::is_constructible_v<CBlockPtr, CBlockRef>);
static_assert(!std::is_constructible_v<CBlockPtr, const CBlockRef&>);
static_assert(!std::is_assignable_v<CBlockPtr&, CBlockRef>);

TEST(BlockPtr, SharesAndReleases)
{
    // Static because a local class may not use the automatic variables of the function around it.
    static int destroyed = 0;
    struct Probe : CVidBlock
    {
        using CVidBlock::CVidBlock;
        ~Probe() override { ++destroyed; }
        uint32_t TotalLength() const override { return 1; }
    };
    const uint8_t byte = 20;
    {
        CBlockPtr a(new Probe(&byte));
        CBlockPtr b = a;
        EXPECT_EQ(a.UseCount(), 2u);
        b.Release();
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(a.UseCount(), 1u);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(VidFile, AStreamCutShortPastSixtyFiveThousandFramesLoads)
{
    // The header's count is 16-bit: 110,000 frames count 44,464. Cut after
    // 50,000 of them, or after 70,000 (4,464 in 16 bits, as the count), the
    // stream keeps what arrived; read whole it loads as a file.
    VidBytes v = VidBytes::Header(uint16_t(110000), 4, 2).GreyPalette();
    std::vector<uint32_t> ends;  // where each frame ends
    for (int i = 0; i < 110000; ++i) {
        v.Frame(1, 1, {0});
        ends.push_back(uint32_t(v.Bytes.size()));
    }
    for (const uint32_t frames : {50000u, 70000u, 110000u}) {
        CVidFile file;
        const VidEnding ending = frames == 110000 ? VidEnding::Whole : VidEnding::MayBeCutShort;
        // The cuts fall on frame ends: header and palette take 784 bytes and a frame 4, so 50,000
        // frames end at byte 200,784.
        ASSERT_EQ(file.LoadBytes(v.Bytes.data(), ends[frames - 1], ending).Status, VidLoadStatus::Ok) << frames;
        EXPECT_EQ(file.Blocks().Count, frames + 1);  // and the palette
    }
}
