// An export past 1 GiB, read back whole: OpenDML with an AVIX RIFF.
// Big pictures keep the frame count, and so the time, low.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "export/export_job.h"
#include "tests/support/avi_gstreamer.h"
#include "tests/support/export_support.h"
#include "tests/support/avi_reader.h"

namespace {

// Side of the square picture. A row takes 8192 * 3 = 24576 bytes, already a multiple of four, so
// the check below needs no row padding.
constexpr uint16_t kSide = 8192;  // 192 MiB per 24-bit picture
// Six pictures come to 6 * 192 = 1152 MiB, so the last one has to go past the 1024 MiB mark.
constexpr uint16_t kFrames = 6;  // five fit the first GiB
constexpr uint16_t kSoundPerFrame = 4000;

// Frame k sets pixel (0, k) to colour k + 1; everything else keeps colour 0.
VidBytes LargeMovie()
{
    VidBytes v = VidBytes::Header(kFrames, kSide, kSide);
    // Colour 0 differs from the others in every channel: (10, 0, 30) against, say, (63, 9, 1) for
    // colour 1. A pixel left unset or set too early therefore shows.
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(i == 0 ? 10 : 63, i * 9 & 63, i == 0 ? 30 : i); });
    for (uint16_t k = 0; k < kFrames; ++k) {
        std::vector<uint8_t> sound(kSoundPerFrame);
        for (size_t i = 0; i < sound.size(); ++i)
            sound[i] = TestSoundByte(k, i);
        v.Sound(sound);
        // The row data is a run of one literal pixel, its colour, then the 0 that ends it.
        v.FrameFromRow(20, k, {1, uint8_t(k + 1), 0});
    }
    return v;
}

// Exports the movie uncompressed, then checks the container's structure, each video sample and the
// sound against values worked out from the loaded movie. Where GStreamer is present, it demuxes
// the same file as a second opinion.
TEST(ExportLarge, PastOneGibibyteReadsBackWhole)
{
    const std::string path = TempPath("large.avi");
    TempFile file(LargeMovie().Bytes, "large.vid");
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    std::vector<uint32_t> ticks;
    // Start divided by 185 gives the tick, which is also the index of the video sample that holds
    // the frame's picture.
    for (uint32_t k = 0; k < movie.Frames().Count; ++k)
        ticks.push_back(movie.Frames()[k].Start / 185);
    RGBQUAD colours[kFrames + 1];
    {
        CExportJob job(movie);
        // Copies the background colour and the six pixel colours, as the table is reached through
        // the job, which ends with this block.
        std::memcpy(colours, job.Renderer().Surface().ColorTable(), sizeof colours);
        AVICOMPRESSOPTIONS options {};
        // Uncompressed samples can be compared byte for byte and have a known size.
        options.fccHandler = comptypeDIB;
        ASSERT_EQ(job.BeginExport(path, &options).Result, 0);
        while (true) {
            const ExportProgress progress = job.Step();
            ASSERT_EQ(progress.Status.Result, 0) << progress.Status.Message;
            if (progress.Done)
                break;
        }
        ASSERT_EQ(job.Finish().Result, 0);
    }
    EXPECT_GT(std::filesystem::file_size(path), uint64_t(1) << 30);

    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_EQ(reader.RiffForms(), (std::vector<FOURCC> {kFourCCAvi, kFourCCAvix}));
    EXPECT_TRUE(reader.HasOdml());
    EXPECT_EQ(reader.HdrlChunks(), (std::vector<FOURCC> {kFourCCAvih, kFourCCStrl, kFourCCStrl, kFourCCOdml}));
    const AviStreamRead& video = reader.Streams()[0];
    EXPECT_EQ(video.StrlChunks, (std::vector<FOURCC> {kFourCCStrh, kFourCCStrf, kFourCCIndx}));
    ASSERT_TRUE(video.HasSuperIndex);
    ASSERT_TRUE(reader.Streams()[1].HasSuperIndex);
    // One sample per tick up to the last frame's, hence the + 1: ticks count from 0.
    ASSERT_EQ(video.Samples.size(), ticks.back() + 1u);
    EXPECT_EQ(video.Header.dwLength, ticks.back() + 1u);
    EXPECT_EQ(reader.OdmlTotalFrames(), ticks.back() + 1u);
    EXPECT_LT(reader.MainHeader().dwTotalFrames, reader.OdmlTotalFrames());  // the first RIFF's share

    // The picture after frame k, built up pixel by pixel beside the export.
    const uint32_t stride = kSide * 3;
    std::vector<uint8_t> expected(size_t(stride) * kSide);
    for (size_t p = 0; p < expected.size(); p += 3) {
        expected[p] = colours[0].rgbBlue;
        expected[p + 1] = colours[0].rgbGreen;
        expected[p + 2] = colours[0].rgbRed;
    }
    std::vector<uint8_t> data;
    size_t k = 0;
    for (uint32_t tick = 0; tick < video.Samples.size(); ++tick) {
        ASSERT_TRUE(reader.ReadSample(0, tick, data));
        if (k < ticks.size() && ticks[k] == tick) {
            // Row 0 is stored last: for k = 0 the offset is 8191 * 24576 = 201302016. Earlier
            // pixels stay set, since each frame changes only its own.
            uint8_t* pixel = expected.data() + size_t(kSide - 1 - k) * stride;  // (0, k), rows bottom-up
            pixel[0] = colours[k + 1].rgbBlue;
            pixel[1] = colours[k + 1].rgbGreen;
            pixel[2] = colours[k + 1].rgbRed;
            // The sizes must agree before memcmp reads both buffers to the same length.
            ASSERT_EQ(data.size(), expected.size()) << "tick " << tick;
            EXPECT_TRUE(std::memcmp(data.data(), expected.data(), data.size()) == 0) << "frame " << k;
            ++k;
        } else {
            // A tick on which no frame starts still has a sample, but an empty one.
            EXPECT_TRUE(data.empty()) << "tick " << tick;
        }
    }
    // Catches frames never matched to a sample, which the loop alone would pass over.
    EXPECT_EQ(k, ticks.size());
    const CByteBuffer& track = movie.SoundTrack();
    EXPECT_EQ(StreamBytes(reader, 1), std::vector<uint8_t>(track.Data, track.Data + track.Length));

    if (HaveGstreamer()) {
        std::vector<GstBuffer> buffers;
        ASSERT_TRUE(GstDemux(path, "", true, buffers, false));
        std::vector<uint64_t> offsets;
        std::vector<uint8_t> sound;
        for (const GstBuffer& buffer : buffers) {
            if (buffer.Sink == "video") {
                offsets.push_back(buffer.Offset);
                // A tick lasts 37/2205 s, so offset 1 is due at about 16780045 ns; 1000 ns are
                // allowed for rounding.
                EXPECT_NEAR(double(buffer.Timestamp), buffer.Offset * 37e9 / 2205, 1000.0);
            } else {
                sound.insert(sound.end(), buffer.Bytes.begin(), buffer.Bytes.end());
            }
        }
        // Empty samples must yield no buffers here, leaving just the ticks where frames start.
        EXPECT_EQ(offsets, std::vector<uint64_t>(ticks.begin(), ticks.end()));
        EXPECT_EQ(sound, std::vector<uint8_t>(track.Data, track.Data + track.Length));
    }
    std::filesystem::remove(path);
}

}  // namespace
