#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "playback/frame_seeker.h"
#include "tests/support/vid_bytes.h"
#include "vid/decode.h"
#include "vid/vid_writer.h"

namespace {

constexpr uint32_t kWidth = 53;  // odd: rows are padded in the surface
constexpr uint32_t kHeight = 21;
constexpr uint32_t kFrames = 700;

// A square moving over bands that shift now and then (delta codes from a
// row, delta codes, run codes), with a new palette every 45 frames: any
// wrong start, frame or palette shows in the picture.
std::vector<uint8_t> MovieBytes()
{
    CVidWriter writer(0, {});
    VidPicture picture;
    picture.Width = kWidth;
    picture.Height = kHeight;
    picture.Pixels.assign(kWidth * kHeight, 0);
    for (uint32_t f = 0; f < kFrames; ++f) {
        if (f % 45 == 0) {
            picture.Palette.assign(256, {});
            for (uint32_t i = 0; i < 256; ++i)
                picture.Palette[i] = {uint8_t(i * 7 + f), uint8_t(i + 3 * f), uint8_t(255 - i)};
        }
        if (f % 97 == 0)
            for (uint32_t p = 0; p < kWidth * kHeight; ++p)
                picture.Pixels[p] = uint8_t(p / kWidth + f);
        const uint32_t x0 = (f * 3) % (kWidth - 8);
        const uint32_t y0 = 5 + (f * 2) % (kHeight - 13);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                picture.Pixels[(y0 + y) * kWidth + x0 + x] = uint8_t(f + x * y);
        EXPECT_TRUE(writer.AddFrame(picture, 1).Ok());
    }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(writer.Finish(false, bytes).Ok());
    return bytes;
}

// Pixels (without row padding) and colours of a picture.
std::vector<uint8_t> Snapshot(const CPictureSurface& picture)
{
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < picture.Height(); ++y)
        out.insert(out.end(), picture.Bits() + size_t(y) * picture.Stride(),
                   picture.Bits() + size_t(y) * picture.Stride() + picture.Width());
    const auto* colours = reinterpret_cast<const uint8_t*>(picture.ColorTable());
    out.insert(out.end(), colours, colours + 256 * sizeof(RGBQUAD));
    return out;
}

// Every entry up to `index` decoded in order onto a fresh picture.
std::vector<uint8_t> Replay(const CVidMovie& movie, uint32_t index)
{
    CPictureSurface picture(kWidth, kHeight);
    picture.Create(kWidth, kHeight);
    for (uint32_t i = 0; i <= index; ++i)
        DecodeEntry(movie.Frames()[i], picture);
    return Snapshot(picture);
}

}  // namespace

TEST(FrameSeeker, SeeksEqualAReplayFromTheFirstFrame)
{
    TempFile file(MovieBytes());
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(movie.Frames().Count, kFrames);

    CPictureSurface picture(kWidth, kHeight);
    picture.Create(kWidth, kHeight);
    CFrameSeeker seeker;
    seeker.Reset(&movie);
    ASSERT_EQ(seeker.Interval(), CFrameSeeker::kMinInterval);
    // Forward to two thirds of the movie: checkpoints are taken on the way.
    for (uint32_t i = 0; i < kFrames * 2 / 3; ++i)
        seeker.Decode(i, picture, picture);
    EXPECT_EQ(seeker.CheckpointCount(), kFrames * 2 / 3 / CFrameSeeker::kMinInterval);

    std::mt19937 random(14);
    std::vector<uint32_t> targets = {
        0, kFrames - 1, CFrameSeeker::kMinInterval - 1, CFrameSeeker::kMinInterval, kFrames - 2, 1};
    for (int k = 0; k < 60; ++k)
        targets.push_back(uint32_t(random() % kFrames));
    for (const uint32_t target : targets) {
        seeker.Seek(target, picture, picture);
        ASSERT_EQ(Snapshot(picture), Replay(movie, target)) << "entry " << target;
        ASSERT_EQ(picture.PaletteBlock() != nullptr, true);
    }
    // The first seek to the last entry took every checkpoint on its way.
    EXPECT_EQ(seeker.CheckpointCount(), kFrames / CFrameSeeker::kMinInterval);
    EXPECT_EQ(seeker.CheckpointBytes(), uint64_t(seeker.CheckpointCount()) * kWidth * kHeight);
}

TEST(FrameSeeker, TakesNoCheckpointFromAPictureThatIsNoReplay)
{
    TempFile file(MovieBytes());
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    CPictureSurface picture(kWidth, kHeight);
    picture.Create(kWidth, kHeight);
    CFrameSeeker seeker;
    seeker.Reset(&movie);
    // Entries skipped: the picture is no longer that of a replay.
    seeker.Decode(0, picture, picture);
    for (uint32_t i = 2; i < 3 * CFrameSeeker::kMinInterval; ++i)
        seeker.Decode(i, picture, picture);
    EXPECT_EQ(seeker.CheckpointCount(), 0u);
    // A seek replays from the first entry, and from then on takes them.
    seeker.Seek(3 * CFrameSeeker::kMinInterval - 1, picture, picture);
    EXPECT_EQ(Snapshot(picture), Replay(movie, 3 * CFrameSeeker::kMinInterval - 1));
    EXPECT_EQ(seeker.CheckpointCount(), 3u);

    // A new movie forgets them all.
    seeker.Reset(&movie);
    EXPECT_EQ(seeker.CheckpointCount(), 0u);
    seeker.Reset(nullptr);
    seeker.Seek(5, picture, picture);  // nothing to seek in
    EXPECT_EQ(seeker.Interval(), 0u);
}
