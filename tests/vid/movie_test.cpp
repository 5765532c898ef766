#include <gtest/gtest.h>

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "tests/support/demo_repeated.h"
#include "playback/picture_surface.h"
#include "tests/support/tool_run.h"
#include "tests/support/vid_bytes.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

// A 2 x 2 delta frame that changes nothing: just an end code.
constexpr std::initializer_list<uint8_t> kNoChange = {0};

struct Loaded
{
    explicit Loaded(const VidBytes& v) : File(v.Bytes) { Status = Movie.Load(File.CPath()).Status; }
    TempFile File;
    CVidMovie Movie;
    VidLoadStatus Status;
};

}  // namespace

TEST(MovieAssembly, BaseDelayAloneTimesFrames)
{
    VidBytes v = VidBytes::Header(3, 2, 2, 5);
    for (int i = 0; i < 3; ++i)
        v.Frame(1, 0, kNoChange);
    Loaded m(v);
    ASSERT_EQ(m.Status, VidLoadStatus::Ok);
    const auto& frames = m.Movie.Frames();
    ASSERT_EQ(frames.Count, 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(frames[k].Number, k + 1);
        EXPECT_EQ(frames[k].Start, 925 * k);
        EXPECT_EQ(frames[k].End, 925 * (k + 1));
    }
    EXPECT_FALSE(m.Movie.HasSound());
    EXPECT_EQ(m.Movie.SoundTrack().Length, 0u);
}

TEST(MovieAssembly, SoundLengthensAFrameAndGapsHold127)
{
    const std::vector<uint8_t> a(300, 10), b(500, 20);
    struct Case
    {
        uint16_t Delay;
        uint32_t Duration;
    };
    for (const Case c : {Case {2, 800}, Case {5, 925}}) {
        SCOPED_TRACE(c.Delay);
        Loaded m(VidBytes::Header(1, 2, 2).Sound(a).SoundCont(b).Frame(1, c.Delay, kNoChange));
        ASSERT_EQ(m.Status, VidLoadStatus::Ok);
        const CMovieFrame& f = m.Movie.Frames()[0];
        EXPECT_EQ(f.End - f.Start, c.Duration);
        const CByteBuffer& track = m.Movie.SoundTrack();
        ASSERT_EQ(track.Length, c.Duration);
        EXPECT_EQ(track.Data[0], 10);
        EXPECT_EQ(track.Data[299], 10);
        EXPECT_EQ(track.Data[300], 20);
        EXPECT_EQ(track.Data[799], 20);
        for (uint32_t i = 800; i < c.Duration; ++i)
            ASSERT_EQ(track.Data[i], 127) << i;
    }
}

TEST(MovieAssembly, ZeroDelayFrameLastsNothing)
{
    Loaded m(VidBytes::Header(1, 2, 2).Frame(3, 0, {0x84, 0}));
    ASSERT_EQ(m.Status, VidLoadStatus::Ok);
    EXPECT_EQ(m.Movie.Frames()[0].Start, 0u);
    EXPECT_EQ(m.Movie.Frames()[0].End, 0u);
}

TEST(MovieAssembly, PalettesAttachToTheNextFrame)
{
    Loaded m(VidBytes::Header(3, 2, 2)
                 .GreyPalette()
                 .Frame(1, 1, kNoChange)
                 .Frame(1, 1, kNoChange)
                 .GreyPalette()
                 .GreyPalette()
                 .FrameFromRow(1, 0, {0})
                 .GreyPalette());
    ASSERT_EQ(m.Status, VidLoadStatus::Ok);
    const auto& frames = m.Movie.Frames();
    const auto& blocks = m.Movie.File().Blocks();
    EXPECT_EQ(frames[0].Palette, blocks[0].Get());
    EXPECT_EQ(frames[1].Palette, nullptr);
    EXPECT_EQ(frames[2].Palette, blocks[4].Get());  // the second of the two
    EXPECT_EQ(frames[2].Block->Kind(), 4);
    EXPECT_EQ(frames[2].Number, 3);
}

TEST(MovieAssembly, SoundAfterTheLastFrameLengthensTheTrack)
{
    Loaded m(VidBytes::Header(1, 2, 2).Sound({1, 2}).Frame(1, 1, kNoChange).SoundCont(std::vector<uint8_t>(600, 9)));
    ASSERT_EQ(m.Status, VidLoadStatus::Ok);
    EXPECT_TRUE(m.Movie.HasSound());
    EXPECT_EQ(m.Movie.Frames()[0].End, 185u);
    EXPECT_EQ(m.Movie.SoundTrack().Length, 185u + 600);
    EXPECT_EQ(m.Movie.SoundTrack().Data[185], 9);
}

TEST(MovieAssembly, FailedLoadAfterAGoodOneEmptiesTheMovie)
{
    CVidMovie movie;
    TempFile good(VidBytes::Header(1, 2, 2).Sound({1}).Frame(1, 1, kNoChange).Bytes);
    TempFile bad(VidBytes::Header(1, 2, 2).U8(0).Bytes);
    ASSERT_EQ(movie.Load(good.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_TRUE(movie.HasSound());
    EXPECT_EQ(movie.Load(bad.CPath()).Status, VidLoadStatus::BadBlock);
    EXPECT_EQ(movie.Frames().Count, 0u);
    EXPECT_FALSE(movie.HasSound());
    EXPECT_FALSE(movie.File().IsLoaded());
}

// Ten minutes of sound reaches past the track's first 3 MiB: all of it is
// kept, and the silent stretches beyond that size hold 127 too.
TEST(MovieAssembly, LongSoundIsKeptWhole)
{
    const uint32_t total = 10 * 60 * kSamplesPerSecond;
    VidBytes v = VidBytes::Header(0, 2, 2);
    std::vector<uint8_t> chunk(60000);
    uint32_t written = 0;
    for (int n = 0; written + chunk.size() <= total; ++n) {
        for (size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = uint8_t((written + i) * 7);
        n == 0 ? v.Sound(chunk) : v.SoundCont(chunk);
        written += uint32_t(chunk.size());
    }
    // A frame that lasts far beyond the sound, then sound after it.
    v.Bytes[5] = 1;
    v.Frame(1, 40000, kNoChange).SoundCont({200, 201});
    Loaded m(v);
    ASSERT_EQ(m.Status, VidLoadStatus::Ok);
    const CByteBuffer& track = m.Movie.SoundTrack();
    const uint32_t end = 40000u * 185;
    ASSERT_EQ(m.Movie.Frames()[0].End, end);
    ASSERT_EQ(track.Length, end + 2);
    for (uint32_t i = 0; i < written; i += 997)
        ASSERT_EQ(track.Data[i], uint8_t(i * 7)) << i;
    EXPECT_EQ(track.Data[written - 1], uint8_t((written - 1) * 7));
    EXPECT_EQ(track.Data[written], 127);
    EXPECT_EQ(track.Data[end - 1], 127);
    EXPECT_EQ(track.Data[end], 200);
    EXPECT_EQ(track.Data[end + 1], 201);
}

TEST(MovieAssembly, ByteBufferResize)
{
    CByteBuffer b;
    EXPECT_EQ(b.Capacity, 10u);
    b.Resize(4, 7, true);
    EXPECT_EQ(b.Length, 4u);
    EXPECT_EQ(b.Data[3], 7);
    b.Resize(2, 0, false);
    b.Resize(4, 9, true);
    EXPECT_EQ(b.Data[1], 7);
    EXPECT_EQ(b.Data[2], 9);
    b.Resize(20, 5, true);
    EXPECT_EQ(b.Capacity, 20u);
    EXPECT_EQ(b.Data[3], 9);
    EXPECT_EQ(b.Data[19], 5);
    b.Clear();
    EXPECT_EQ(b.Length, 0u);
    EXPECT_EQ(b.Data[0], 0);
}

TEST(MovieAssembly, MsFromOffset)
{
    EXPECT_EQ(MsFromOffset(11025), 1000u);
    EXPECT_EQ(MsFromOffset(22050), 2000u);
    EXPECT_EQ(MsFromOffset(185), 16u);
}

// The movie is read once, at load: a file truncated or rewritten by another
// program afterwards must change neither the pictures nor the sound (nor end
// the program, as a mapping of the file would with SIGBUS). Small and large
// files (9 MB: its copy is laid out in huge pages) alike.
TEST(MovieAssembly, WhatWasLoadedOutlivesChangesToTheFile)
{
    for (const uint32_t extraChunks : {0u, 150u}) {
        SCOPED_TRACE(extraChunks);
        VidBytes v = VidBytes::Header(40, 8, 8).GreyPalette().Sound(std::vector<uint8_t>(5000, 200));
        for (uint32_t c = 0; c < extraChunks; ++c)
            v.SoundCont(std::vector<uint8_t>(60000, uint8_t(c)));
        const uint32_t soundLength = 5000 + 60000 * extraChunks;
        for (uint8_t i = 0; i < 40; ++i)
            v.Frame(3, 1, {0xC0, i});  // fill 64 with value i
        const auto pictures = [](const CVidMovie& movie) {
            std::vector<std::vector<uint8_t>> out;
            CPictureSurface surface(8, 8);
            surface.Create(8, 8);
            for (uint32_t i = 0; i < movie.Frames().Count; ++i) {
                DecodeEntry(movie.Frames()[i], surface);
                out.push_back(surface.CopyOutDib());
            }
            return out;
        };
        for (const bool truncate : {true, false}) {
            SCOPED_TRACE(truncate ? "truncated" : "rewritten");
            Loaded m(v);
            ASSERT_EQ(m.Status, VidLoadStatus::Ok);
            CVidMovie reference;
            ASSERT_EQ(reference.Load(m.File.CPath()).Status, VidLoadStatus::Ok);
            const auto expected = pictures(reference);
            if (truncate) {
                ASSERT_EQ(::truncate(m.File.CPath(), 0), 0);
            } else {
                std::vector<uint8_t> other = v.Bytes;
                for (size_t i = 15; i < other.size(); ++i)
                    other[i] = uint8_t(~other[i]);
                std::fstream(m.File.Path(), std::ios::in | std::ios::out | std::ios::binary)
                    .write(reinterpret_cast<const char*>(other.data()), std::streamsize(other.size()));
            }
            EXPECT_EQ(pictures(m.Movie), expected);
            ASSERT_EQ(m.Movie.SoundTrack().Length, reference.SoundTrack().Length);
            EXPECT_EQ(m.Movie.SoundTrack().Data[4999], 200);
            ASSERT_GE(m.Movie.SoundTrack().Length, soundLength);
            EXPECT_EQ(m.Movie.SoundTrack().Data[soundLength - 1], extraChunks == 0 ? 200 : uint8_t(extraChunks - 1));
            EXPECT_TRUE(m.Movie.File().IsSameFile(m.File.CPath()));
        }
    }
}

TEST(MovieAssembly, TimesPast32BitsStayRight)
{
    // The product offset * 40 passes 32 bits from 107,374,183 samples on.
    for (const auto& [offset, ms] : std::vector<std::pair<uint64_t, uint64_t>> {
             {441, 40}, {107374183, 9739154}, {396900000, 36000000}, {uint64_t(1) << 33, 779132389}}) {
        EXPECT_EQ(MsFromOffset(offset), ms) << offset;
    }
    // Frames of 65535 + 65535 ticks: frame 178 on start past 2^32 samples.
    VidBytes v = VidBytes::Header(200, 2, 2, 65535);
    for (int i = 0; i < 200; ++i)
        v.Frame(1, 65535, kNoChange);
    Loaded m(v);
    ASSERT_EQ(m.Status, VidLoadStatus::Ok);
    const auto& frames = m.Movie.Frames();
    ASSERT_EQ(frames.Count, 200u);
    EXPECT_EQ(frames[199].Start, uint64_t(199) * 131070 * 185);
    EXPECT_EQ(frames[199].End, uint64_t(200) * 131070 * 185);
}

// The movie takes the sound out of its copy of the file while it lays the
// track. What was loaded stays what the file holds: every block's bytes,
// pictures and palettes as the bare reader has them, and the track,
// `info --json` and an export as they were before the copy shrank (their
// checksums were taken then). Under AddressSanitizer, the decoding and the
// tool's runs report any read of the memory given back.
TEST(MovieAssembly, TakingTheSoundOutOfTheCopyChangesNothingLoaded)
{
    const auto checksum = [](const void* bytes, size_t size) {
        return uint32_t(crc32(0, static_cast<const Bytef*>(bytes), uInt(size)));
    };
    // The demo's blocks twelve times (10 MB): sound chunks of about 1110
    // bytes between frame blocks, so no page of the file holds only sound.
    const TempFile file(DemoRepeated(12), "long.vid");
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    CVidFile bare;
    ASSERT_EQ(bare.Load(file.CPath()).Status, VidLoadStatus::Ok);

    const auto& blocks = movie.File().Blocks();
    const auto& read = bare.Blocks();
    ASSERT_EQ(blocks.Count, read.Count);
    std::vector<CMovieFrame> readFrames;
    const CVidPaletteBlock* palette = nullptr;
    for (uint32_t b = 0; b < blocks.Count; ++b) {
        const CVidBlock* block = blocks[b].Get();
        ASSERT_EQ(block->Kind(), read[b]->Kind()) << b;
        ASSERT_EQ(block->TotalLength(), read[b]->TotalLength()) << b;
        // A sound chunk keeps its header only.
        const uint32_t kept = IsSoundKind(block->Kind())
            ? block->TotalLength() - static_cast<const CVidSoundChunk*>(block)->SampleCount()
            : block->TotalLength();
        ASSERT_EQ(std::memcmp(block->Bytes, read[b]->Bytes, kept), 0) << b;
        if (IsKind(block->Kind(), VidBlockKind::Palette)) {
            palette = static_cast<const CVidPaletteBlock*>(read[b].Get());
        } else if (IsFrameKind(block->Kind())) {
            CMovieFrame entry;
            entry.Block = static_cast<const CVidFrameBlock*>(read[b].Get());
            entry.Palette = palette;
            readFrames.push_back(entry);
            palette = nullptr;
        }
    }
    ASSERT_EQ(movie.Frames().Count, readFrames.size());
    CPictureSurface loaded(320, 200), fromFile(320, 200);
    loaded.Create(320, 200);
    fromFile.Create(320, 200);
    for (uint32_t i = 0; i < movie.Frames().Count; ++i) {
        EXPECT_EQ(movie.Frames()[i].Palette != nullptr, readFrames[i].Palette != nullptr) << i;
        DecodeEntry(movie.Frames()[i], loaded);
        DecodeEntry(readFrames[i], fromFile);
        if (i % 97 == 0 || i + 1 == movie.Frames().Count) {
            ASSERT_EQ(loaded.CopyOutDib(), fromFile.CopyOutDib()) << "picture " << i + 1;
        }
    }

    ASSERT_EQ(movie.SoundTrack().Length, 3196800u);
    EXPECT_EQ(checksum(movie.SoundTrack().Data, movie.SoundTrack().Length), 0x8d281c57u);
    const ToolRun info = RunTool("info --json " + Quoted(file.Path()));
    ASSERT_EQ(info.Exit, 0) << info.Err;
    // The keys of the first form (later ones name the file, a temporary one).
    const std::string first = info.Out.substr(0, info.Out.find(", \"version\": ")) + "}\n";
    EXPECT_EQ(checksum(first.data(), first.size()), 0xb94cca34u);
    const TempFile avi({}, "demo.avi");
    std::filesystem::remove(avi.Path());
    const ToolRun exported = RunTool("export " + Quoted(QUENLO_SOURCE_DIR "/samples/demo.vid") + " "
                                     + Quoted(avi.Path()) + " --codec png --jobs 2");
    ASSERT_EQ(exported.Exit, 0) << exported.Err;
    const std::string bytes = Slurp(avi.Path());
    EXPECT_EQ(bytes.size(), 1099678u);
    EXPECT_EQ(checksum(bytes.data(), bytes.size()), 0xd31f206fu);
}
