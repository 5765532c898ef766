// The fast paths (parallel piece scan, block store with compaction, direct
// decoders, huge-page copies) against the reference path on the same
// movies: the same load results, blocks, frame table, sound track and
// pictures, row for row, in pictures with and without row padding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fast_paths.h"
#include "tests/support/export_support.h"
#include "tests/support/random_movie.h"
#include "tests/support/vid_bytes.h"
#include "tests/support/vid_compare.h"
#include "vid/decode.h"
#include "vid/movie.h"

#if QUENLO_FAST_PATHS

namespace {

// Turns the fast paths off for its lifetime.
class CReferencePath
{
public:
    CReferencePath() { SetFastPaths(false); }
    ~CReferencePath() { SetFastPaths(true); }
    CReferencePath(const CReferencePath&) = delete;
    CReferencePath& operator=(const CReferencePath&) = delete;
};

// Each frame of both movies decoded in turn into a picture of `stride`
// bytes a row, its padding filled with a pattern first: the same bytes
// (padding included) and the same rows after every frame.
void ExpectSamePictures(const CVidMovie& fast, const CVidMovie& reference, size_t stride)
{
    const uint32_t width = reference.File().Width();
    const uint32_t height = reference.File().Height();
    std::vector<uint8_t> one(stride * height, 0xA5);
    std::vector<uint8_t> other(stride * height, 0xA5);
    const VidPixels fastPicture {one.data(), stride, width, height};
    const VidPixels referencePicture {other.data(), stride, width, height};
    for (uint32_t f = 0; f < reference.Frames().Count; ++f) {
        VidRowRange fastRows;
        VidRowRange referenceRows;
        fastRows = DecodeFrameInto(*fast.Frames()[f].Block, fastPicture);
        {
            const CReferencePath path;
            referenceRows = DecodeFrameInto(*reference.Frames()[f].Block, referencePicture);
        }
        ASSERT_EQ(fastRows.First < fastRows.End, referenceRows.First < referenceRows.End) << "frame " << f;
        if (referenceRows.First < referenceRows.End) {
            ASSERT_EQ(fastRows.First, referenceRows.First) << "frame " << f;
            ASSERT_EQ(fastRows.End, referenceRows.End) << "frame " << f;
        }
        ASSERT_TRUE(one == other) << "frame " << f;
    }
}

// `bytes` loaded from a file and in memory, with the fast paths and the
// reference path alone: the same everywhere.
void ExpectSameBothWays(const std::vector<uint8_t>& bytes)
{
    const TempFile file(bytes);
    CVidFile fast;
    CVidFile reference;
    const VidLoadResult got = fast.Load(file.CPath());
    VidLoadResult expected;
    {
        const CReferencePath path;
        expected = reference.Load(file.CPath());
    }
    ExpectSameResult(got, expected);
    ExpectSameBlocks(fast, reference);
    if (::testing::Test::HasFatalFailure())
        return;

    // A stream cut short: the blocks that arrived whole.
    const uint32_t cut = uint32_t(bytes.size() - bytes.size() / 7);
    const VidLoadResult gotCut = fast.LoadBytes(bytes.data(), cut, VidEnding::MayBeCutShort);
    VidLoadResult expectedCut;
    {
        const CReferencePath path;
        expectedCut = reference.LoadBytes(bytes.data(), cut, VidEnding::MayBeCutShort);
    }
    ExpectSameResult(gotCut, expectedCut);
    EXPECT_EQ(fast.CutShortAt(), reference.CutShortAt());
    ExpectSameBlocks(fast, reference);
    if (::testing::Test::HasFatalFailure() || got.Status != VidLoadStatus::Ok)
        return;

    // Assembled (and, on the fast paths, compacted): the same frames, track
    // and pictures.
    CVidMovie fastMovie;
    CVidMovie referenceMovie;
    ASSERT_EQ(fastMovie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    {
        const CReferencePath path;
        ASSERT_EQ(referenceMovie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    }
    ASSERT_EQ(fastMovie.Frames().Count, referenceMovie.Frames().Count);
    for (uint32_t f = 0; f < referenceMovie.Frames().Count; ++f) {
        const CMovieFrame& one = fastMovie.Frames()[f];
        const CMovieFrame& other = referenceMovie.Frames()[f];
        ASSERT_EQ(one.Number, other.Number);
        ASSERT_EQ(one.Start, other.Start) << "frame " << f;
        ASSERT_EQ(one.End, other.End) << "frame " << f;
        ASSERT_EQ(one.Palette == nullptr, other.Palette == nullptr) << "frame " << f;
        if (other.Palette != nullptr) {
            ASSERT_EQ(std::memcmp(one.Palette->Bytes, other.Palette->Bytes, 769), 0) << "frame " << f;
        }
    }
    EXPECT_EQ(fastMovie.HasSound(), referenceMovie.HasSound());
    const CByteBuffer& track = fastMovie.SoundTrack();
    const CByteBuffer& referenceTrack = referenceMovie.SoundTrack();
    ASSERT_EQ(track.Length, referenceTrack.Length);
    EXPECT_EQ(std::memcmp(track.Data, referenceTrack.Data, track.Length), 0);
    const size_t width = referenceMovie.File().Width();
    const size_t height = referenceMovie.File().Height();
    if (width * height == 0 || width * height > 320 * 200)
        return;
    // No padding; a little (the run frames' padded stream); too much to keep.
    for (const size_t padding : {size_t(0), size_t(3), size_t(8192 / height + 1)}) {
        SCOPED_TRACE("padding " + std::to_string(padding));
        ExpectSamePictures(fastMovie, referenceMovie, width + padding);
    }
}

TEST(FastPaths, TheDemoIsTheReferencePathsDemo)
{
    const std::vector<uint8_t> demo = FileBytes(QUENLO_SOURCE_DIR "/samples/demo.vid");
    ASSERT_FALSE(demo.empty());
    ExpectSameBothWays(demo);
}

TEST(FastPaths, RandomAndHostileMoviesAreTheReferencePathsMovies)
{
    const RandomCase movies[] = {
        {"320x200-in-pieces", 21, 320, 200, 13u << 20, Tail::Whole, false, 0},
        {"322x200", 22, 322, 200, 2u << 20, Tail::EndMarker, false, 0},
        {"64x4-cut-short", 23, 64, 4, 9u << 20, Tail::CutShort, false, 0},
        {"7x5-small-blocks", 24, 7, 5, 1u << 20, Tail::Whole, true, 0},
        {"1x1", 25, 1, 1, 1u << 18, Tail::EndMarker, false, 0},
        {"no-pixels", 26, 0, 7, 1u << 18, Tail::Whole, true, 0},
        {"320x200-a-few-bytes-changed", 27, 320, 200, 9u << 20, Tail::Whole, false, 40},
        {"33x3-many-bytes-changed", 28, 33, 3, 1u << 20, Tail::Whole, false, 4000},
    };
    for (const RandomCase& c : movies) {
        SCOPED_TRACE(c.Name);
        ExpectSameBothWays(RandomMovie(c));
        if (::testing::Test::HasFatalFailure())
            return;
    }
    SCOPED_TRACE("block kinds and code bytes");
    ExpectSameBothWays(RandomBytes(29, 8, 2, 9u << 20, 160));
}

}  // namespace

#endif
