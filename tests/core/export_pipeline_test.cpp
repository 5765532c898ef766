// The export pipeline: pictures compressed on worker threads give the same
// file, byte for byte, whatever the number of workers and however the
// export is driven; failures still end it with no file left. These tests
// also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "export/export_job.h"
#include "platform/avifile/compressors.h"
#include "tests/core/export_support.h"

namespace {

std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Frames of 1 and 2 ticks, several on one tick (only the last is written),
// sound before some of them.
VidBytes PipelineMovie()
{
    std::vector<TestFrame> frames;
    for (uint16_t k = 0; k < 40; ++k)
        frames.push_back({uint16_t(k % 7 == 3 ? 0 : 1 + k % 2), uint16_t(k % 5 == 0 ? 300 : 0)});
    return TestMovie(37, 23, frames);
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

} // namespace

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
