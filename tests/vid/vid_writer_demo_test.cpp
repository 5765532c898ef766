/*
 * Loads the bundled demo movie and checks its size, length, sound and mix of block kinds, then
 * decodes it from first frame to last. The limits are mostly lower bounds, so the demo can be
 * remade without changing the test as long as it still shows the same features.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

// The bundled demo (samples/demo.vid, made by scripts/make-demo) is what
// people see first: it must load and show what the format can do.
TEST(DemoMovie, LoadsAndShowsEveryKindOfBlock)
{
    const std::string path = QUENLO_SOURCE_DIR "/samples/demo.vid";
    EXPECT_LT(std::filesystem::file_size(path), 3u * 1024 * 1024);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(path.c_str()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(movie.File().Width(), 320);
    EXPECT_EQ(movie.File().Height(), 200);

    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    ASSERT_GT(frames.Count, 0u);
    const uint32_t end = frames[frames.Count - 1].End;
    EXPECT_GE(end, 20 * kSamplesPerSecond);
    ASSERT_TRUE(movie.HasSound());
    EXPECT_EQ(movie.SoundTrack().Length, end);

    uint32_t kinds[256] = {};
    const CGrowArray<CBlockRef>& blocks = movie.File().Blocks();
    for (uint32_t b = 0; b < blocks.Count; ++b)
        ++kinds[blocks[b]->Kind()];
    EXPECT_GT(kinds[1], 0u);
    EXPECT_GT(kinds[3], 0u);
    EXPECT_GT(kinds[4], 0u);
    EXPECT_GE(kinds[2], 5u);

    CPictureSurface surface(320, 200);
    surface.Create(320, 200);
    // Delta frames change the picture left by the frame before, so the frames go through one
    // surface in order.
    for (uint32_t f = 0; f < frames.Count; ++f)
        DecodeEntry(frames[f], surface);
    EXPECT_NE(surface.Bits(), nullptr);
}

}  // namespace
