// The export pipeline: pictures compressed on worker threads give the same
// file, byte for byte, whatever the number of workers and however the
// export is driven; failures still end it with no file left. These tests
// also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "export/export_job.h"
#include "platform/avifile/compressors.h"
#include "tests/support/export_support.h"
#include "tests/support/avi_reader.h"

namespace {

// Frames of 1 and 2 ticks, several on one tick (only the last is written),
// sound before some of them.
VidBytes PipelineMovie()
{
    std::vector<TestFrame> frames;
    for (uint16_t k = 0; k < 40; ++k)
        frames.push_back({uint16_t(k % 7 == 3 ? 0 : 1 + k % 2), uint16_t(k % 5 == 0 ? 300 : 0)});
    return TestMovie(37, 23, frames);
}

// A full first picture, then frames that each change a few pixels at the
// start and the end of one row, a different one each time; a new palette
// halfway; some frames share a tick with the next. Widths of 41 and 1001
// give 24-bit rows of 124 and 3004 bytes: every other one starts off an
// 8-byte boundary.
VidBytes ChangingRowsMovie(uint16_t width, uint16_t height)
{
    VidBytes v = VidBytes::Header(31, width, height);
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(i & 63, (i * 5 + 17) & 63, (i >> 2) ^ 21); });
    v.U8(3).U16(1);
    for (uint32_t p = 0; p < uint32_t(width) * height;) {
        const uint32_t run = std::min<uint32_t>(127, uint32_t(width) * height - p);
        v.U8(uint8_t(run));
        for (uint32_t i = 0; i < run; ++i, ++p)
            v.U8(uint8_t(p * 7));
    }
    for (uint8_t k = 1; k <= 30; ++k) {
        if (k == 15)
            v.PaletteOf([](int i) { return std::tuple<int, int, int>((i * 3) & 63, i >> 2, (i * 11) & 63); });
        // Three pixels from column 0, then the row's last four.
        v.U8(4).U16(k % 4 == 2 ? 0 : 1).U16(uint16_t(k * 5 % height));
        v.Raw({3, k, uint8_t(k + 1), uint8_t(k + 2)});
        for (uint32_t skip = width - 7u; skip > 0;) {
            const uint32_t step = std::min<uint32_t>(127, skip);
            v.U8(uint8_t(128 + step));
            skip -= step;
        }
        v.Raw({4, k, k, k, k, 0});
    }
    return v;
}

// Exports with `workers` threads; with `wait` false it drives the job as
// the player does, stepping again until it is done.
ExportStatus Export(const CVidMovie& movie, const std::string& path, FOURCC handler, uint32_t workers, bool wait)
{
    CExportJob job(movie);
    job.SetWorkers(workers);
    AVICOMPRESSOPTIONS options {};
    options.fccType = ICTYPE_VIDEO;
    options.fccHandler = handler;
    options.dwQuality = 7000;
    if (const ExportStatus begun = job.BeginExport(path, &options); begun.Result < 0)
        return begun;
    for (;;) {
        const ExportProgress progress = job.Step(wait);
        if (progress.Status.Result < 0)
            return progress.Status;
        if (progress.Done)
            break;
        if (progress.Waiting)
            std::this_thread::yield();
    }
    return job.Finish();
}

}  // namespace

TEST(ExportPipeline, TheFileIsTheSameWhateverTheWorkers)
{
    TempFile file(PipelineMovie().Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    for (const AviCompressorInfo& compressor : AviCompressors()) {
        SCOPED_TRACE(compressor.Id);
        const std::string one = TempPath(std::string("one-") + compressor.Id + ".avi");
        ASSERT_EQ(Export(movie, one, compressor.Handler, 1, true).Result, 0);
        const std::vector<uint8_t> expected = FileBytes(one);
        ASSERT_GT(expected.size(), 1000u);
        for (const auto& [workers, wait] : {std::pair(8u, true), std::pair(8u, false), std::pair(3u, false)}) {
            const std::string path = TempPath(std::string("many-") + compressor.Id + ".avi");
            ASSERT_EQ(Export(movie, path, compressor.Handler, workers, wait).Result, 0);
            EXPECT_TRUE(FileBytes(path) == expected) << workers << " workers, wait " << wait;
        }
    }
}

TEST(ExportPipeline, AFailedWriteEndsTheExportAndLeavesNoFile)
{
    TempFile file(TestMovie(320, 200, std::vector<TestFrame>(30, TestFrame {1, 0})).Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
    const std::string path = TempPath("pipeline-fails.avi");
    {
        // Room for the headers and a few samples, not for all of them.
        CFileSizeLimit limit(20000);
        const ExportStatus status = Export(movie, path, MakeFourCC('M', 'P', 'N', 'G'), 4, false);
        EXPECT_EQ(status.Result, AVIERR_FILEWRITE);
        EXPECT_EQ(status.Message, "Failed to write avi file " + path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ExportPipeline, UncompressedPicturesFollowTheRowsThatChange)
{
    // Small pictures are mostly made by the driving thread itself (their
    // writes are too short for the converting thread to wake), large ones
    // by the converting thread.
    for (const auto& [width, height] :
         {std::pair<uint16_t, uint16_t>(41, 23), std::pair<uint16_t, uint16_t>(1001, 300)}) {
        SCOPED_TRACE(width);
        TempFile file(ChangingRowsMovie(width, height).Bytes);
        CVidMovie movie;
        ASSERT_EQ(movie.Load(file.CPath()).Status, VidLoadStatus::Ok);
        const auto expected = ExpectedPictures(movie);
        ASSERT_GT(expected.size(), 20u);
        const std::string path = TempPath("changing-rows.avi");
        ASSERT_EQ(Export(movie, path, comptypeDIB, 1, true).Result, 0);
        CAviReader reader;
        ASSERT_TRUE(reader.Open(path)) << reader.Error();
        std::vector<uint8_t> data;
        for (const auto& [tick, picture] : expected) {
            ASSERT_TRUE(reader.ReadSample(0, tick, data));
            EXPECT_TRUE(data == picture) << "tick " << tick;
        }
    }
}
