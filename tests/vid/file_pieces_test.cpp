// Large files are read in pieces on several threads, and the reader measures
// each piece's blocks while the others are still read: what comes out must
// be what one read and one walk from the start give.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tests/support/random_movie.h"
#include "tests/support/vid_compare.h"
#include "tests/support/vid_bytes.h"
#include "vid/vid_file.h"

namespace {

constexpr uint32_t kPiece = CFileCopy::kPieceBytes;

std::vector<uint8_t> Pattern(uint32_t size)
{
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + (i >> 13));
    return bytes;
}

TEST(FilePieces, EverySizeIsReadWhole)
{
    for (const uint32_t size : {1u, kPiece - 1, kPiece, kPiece + 1, 2 * kPiece, 3 * kPiece + 1, 7 * kPiece + 5}) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> bytes = Pattern(size);
        const TempFile file(bytes);
        CFileCopy copy;
        ASSERT_TRUE(copy.Open(file.CPath()));
        ASSERT_EQ(copy.Size(), size);
        EXPECT_EQ(std::memcmp(copy.Data(), bytes.data(), size), 0);
    }
}

// A file that, from `Stop` on, seems to end (or to fail) until `Resume`,
// while reads elsewhere still find bytes: a file cut short while read, seen
// by pieces read before and after the cut. Each read gives at most `Most`.
class CChangingFile : public CFileCopy
{
public:
    uint32_t Stop = ~0u;
    uint32_t Resume = ~0u;
    int Error = 0;  // 0: the reads there find the end; else they fail so
    size_t Most = ~size_t(0);

protected:
    ssize_t ReadAt(int file, uint8_t* into, size_t bytes, uint32_t at) override
    {
        if (at >= Stop && at < Resume) {
            errno = Error;
            return Error != 0 ? -1 : 0;
        }
        if (at < Stop && at + bytes > Stop)
            bytes = Stop - at;
        return CFileCopy::ReadAt(file, into, std::min(bytes, Most), at);
    }
};

struct ChangingCase
{
    const char* Name;
    uint32_t Stop;
    uint32_t Resume;
    int Error;
    size_t Most;
    bool Opens;
    uint32_t Size;  // when it opens
};

TEST(FilePieces, AFileChangingWhileReadGivesTheBytesUpToTheFirstEnd)
{
    const uint32_t size = 7 * kPiece + 100;
    const std::vector<uint8_t> bytes = Pattern(size);
    const TempFile file(bytes);
    const std::vector<ChangingCase> cases = {
        {"short-reads-only", ~0u, ~0u, 0, (1u << 20) + 7, true, size},
        {"ends-inside-a-later-piece", 3 * kPiece + 17, ~0u, 0, ~size_t(0), true, 3 * kPiece + 17},
        {"ends-at-a-piece-boundary", 2 * kPiece, ~0u, 0, ~size_t(0), true, 2 * kPiece},
        {"ends-inside-the-first-piece", 100, ~0u, 0, ~size_t(0), true, 100},
        // The pieces after the cut still find bytes: they are not kept, as
        // the file has a hole there.
        {"ends-for-a-while", 2 * kPiece + 5, 3 * kPiece + 9, 0, 4096, true, 2 * kPiece + 5},
        {"ends-in-the-last-piece", 7 * kPiece + 1, ~0u, 0, ~size_t(0), true, 7 * kPiece + 1},
        {"holds-nothing", 0, ~0u, 0, ~size_t(0), false, 0},
        {"fails-in-a-later-piece", 5 * kPiece + 3, 5 * kPiece + 4, EIO, ~size_t(0), false, 0},
        {"fails-in-the-first-piece", 10, 11, EACCES, 5, false, 0},
    };
    for (const ChangingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CChangingFile copy;
        copy.Stop = c.Stop;
        copy.Resume = c.Resume;
        copy.Error = c.Error;
        copy.Most = c.Most;
        errno = 0;
        ASSERT_EQ(copy.Open(file.CPath()), c.Opens);
        if (!c.Opens) {
            EXPECT_EQ(errno, c.Error != 0 ? c.Error : ENODATA);
            EXPECT_EQ(copy.Data(), nullptr);
            continue;
        }
        ASSERT_EQ(copy.Size(), c.Size);
        EXPECT_EQ(std::memcmp(copy.Data(), bytes.data(), c.Size), 0);
    }
}

// A 64 x 4 picture; run frames padded with fills of no pixels to any even
// length, sound chunks of any length.
constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 4;

struct MovieMaker
{
    VidBytes Movie = VidBytes::Header(0, kWidth, kHeight);
    uint16_t Frames = 0;

    size_t Size() const { return Movie.Bytes.size(); }
    // A run frame of `length` bytes (odd, at least 9) that fills the picture.
    void Frame(uint32_t length, uint8_t value)
    {
        Movie.U8(3).U16(1);
        for (uint32_t i = 0; i < (length - 9) / 2; ++i)
            Movie.Raw({0x80, value});
        Movie.Raw({0xFF, value, 0xFF, value, 0x82, value});
        ++Frames;
    }
    void Sound(uint32_t length) { Movie.SoundCont(std::vector<uint8_t>(length - 3, 130)); }
    // Sound and frames up to `end` exactly.
    void FillTo(size_t end)
    {
        while (Size() + 3000 < end) {
            Sound(500 + Frames % 300);
            Frame(1201 + 2 * (Frames % 97), uint8_t(Frames));
        }
        // The rest (800 bytes or more): a chunk, then a frame of odd length.
        const size_t left = end - Size();
        const uint32_t sound = (left - 500) % 2 == 1 ? 500 : 501;
        Sound(sound);
        Frame(uint32_t(left - sound), 1);
    }
    std::vector<uint8_t> Bytes()
    {
        Movie.Bytes[5] = uint8_t(Frames);
        Movie.Bytes[6] = uint8_t(Frames >> 8);
        return Movie.Bytes;
    }
};

struct PieceCase
{
    const char* Name;
    std::vector<uint8_t> Bytes;
};

std::vector<PieceCase> PieceCases()
{
    std::vector<PieceCase> cases;
    const auto add = [&](const char* name, auto build) {
        MovieMaker m;
        build(m);
        cases.push_back({name, m.Bytes()});
    };
    for (const uint32_t boundary : {kPiece, 2 * kPiece}) {
        const bool first = boundary == kPiece;
        add(first ? "frame-ends-at-the-first-piece-end" : "frame-ends-at-a-later-piece-end", [&](MovieMaker& m) {
            m.FillTo(boundary);
            m.FillTo(2 * kPiece + 100000);
        });
        // A code ends at the piece's end, the frame goes on after it.
        add(first ? "code-ends-at-the-first-piece-end" : "code-ends-at-a-later-piece-end", [&](MovieMaker& m) {
            m.FillTo(boundary - 2001);
            m.Frame(4001, 2);
            m.FillTo(2 * kPiece + 100000);
        });
        add(first ? "sound-ends-at-the-first-piece-end" : "sound-ends-at-a-later-piece-end", [&](MovieMaker& m) {
            m.FillTo(boundary - 1000);
            m.Sound(1000);
            m.FillTo(2 * kPiece + 100000);
        });
        add(first ? "block-starts-at-the-first-piece-last-byte" : "block-starts-at-a-later-piece-last-byte",
            [&](MovieMaker& m) {
                m.FillTo(boundary - 1);
                m.Frame(1201, 3);
                m.FillTo(2 * kPiece + 100000);
            });
    }
    add("end-marker-at-a-piece-end", [](MovieMaker& m) {
        m.FillTo(2 * kPiece - 1);
        m.Movie.U8(20);
    });
    add("end-marker-then-more", [](MovieMaker& m) {
        m.FillTo(kPiece + 5000);
        m.Movie.U8(20);
        m.FillTo(2 * kPiece + 100000);
    });
    add("unknown-kind-in-a-later-piece", [](MovieMaker& m) {
        m.FillTo(2 * kPiece + 12345);
        m.Movie.U8(9);
        m.FillTo(2 * kPiece + 100000);
    });
    add("frame-runs-past-the-end", [](MovieMaker& m) {
        m.FillTo(2 * kPiece + 7);
        m.Movie.U8(3).U16(1).Raw({0x80, 1, 0x80});
    });
    add("frames-without-sound", [](MovieMaker& m) {
        while (m.Size() < 3 * kPiece)
            m.Frame(1201 + 2 * (m.Frames % 211), uint8_t(m.Frames));
    });
    // A chunk's length lies in its first bytes: one starting in a piece's
    // last bytes is measured by the walk alone, and its piece reads nothing
    // of the next piece's (still being read).
    for (const uint32_t before : {1u, 2u, 3u, 5u}) {
        add("sound-starts-in-a-piece's-last-bytes", [&](MovieMaker& m) {
            m.FillTo(kPiece - before);
            m.Movie.Sound(std::vector<uint8_t>(700, 129));
            m.FillTo(2 * kPiece - before);
            m.Movie.SoundCont(std::vector<uint8_t>(700, 127));
            m.FillTo(2 * kPiece + 100000);
        });
    }
    // ... nor past the copy's end, where the file ends inside a chunk's header.
    add("sound-header-cut-by-the-file's-end", [](MovieMaker& m) {
        m.FillTo(2 * kPiece + 5000);
        m.Movie.Raw({124, 0, 0});
    });
    add("sound-cont-header-cut-by-the-file's-end", [](MovieMaker& m) {
        m.FillTo(2 * kPiece + 5000);
        m.Movie.Raw({125});
    });
    return cases;
}

// Loads `bytes` from a file (read and measured in pieces) and as bytes in
// memory (one walk): the same result, and the same blocks.
void ExpectOneWalk(const std::vector<uint8_t>& bytes)
{
    const TempFile file(bytes);
    CVidFile pieces;
    CVidFile whole;
    const VidLoadResult got = pieces.Load(file.CPath());
    const VidLoadResult expected = whole.LoadBytes(bytes.data(), uint32_t(bytes.size()));
    ExpectSameResult(got, expected);
    ExpectSameBlocks(pieces, whole);
}

TEST(FilePieces, BlocksMeasuredInPiecesAreTheBlocksOfOneWalk)
{
    for (const PieceCase& c : PieceCases()) {
        SCOPED_TRACE(c.Name);
        ExpectOneWalk(c.Bytes);
    }
}

TEST(FilePieces, RandomAndHostileFilesLoadAsOneWalkOfTheSameBytes)
{
    const RandomCase movies[] = {
        {"320x200", 1, 320, 200, 20u << 20, Tail::Whole, false, 0},
        {"64x4-end-marker", 2, 64, 4, 12u << 20, Tail::EndMarker, false, 0},
        {"17x5-cut-short", 3, 17, 5, 10u << 20, Tail::CutShort, false, 0},
        {"3x2-small-blocks", 4, 3, 2, 8u << 20, Tail::Whole, true, 0},
        {"1x1-small-blocks-cut-short", 5, 1, 1, 8u << 20, Tail::CutShort, true, 0},
        {"no-pixels-small-blocks", 6, 0, 7, 8u << 20, Tail::EndMarker, true, 0},
        {"320x200-a-few-bytes-changed", 7, 320, 200, 16u << 20, Tail::Whole, false, 40},
        {"33x3-many-bytes-changed", 8, 33, 3, 9u << 20, Tail::Whole, false, 4000},
    };
    for (const RandomCase& c : movies) {
        SCOPED_TRACE(c.Name);
        ExpectOneWalk(RandomMovie(c));
    }
    SCOPED_TRACE("random bytes");
    ExpectOneWalk(RandomBytes(9, 320, 200, 9u << 20, 0));
    SCOPED_TRACE("block kinds and code bytes");
    ExpectOneWalk(RandomBytes(10, 8, 2, 10u << 20, 160));
}

}  // namespace
