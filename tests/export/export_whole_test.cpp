// An export is whole or absent: in the player's job and in quenlo-tool,
// after a failure and after a signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "export/export_job.h"
#include "tests/support/export_support.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

struct CLoaded
{
    explicit CLoaded(const VidBytes& v, const char* name = "movie.vid") : File(v.Bytes, name)
    {
        EXPECT_EQ(Movie.Load(File.CPath()).Status, VidLoadStatus::Ok);
    }
    TempFile File;
    CVidMovie Movie;
};

// Names in `folder`, sorted.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// 320 x 200 frames that each fill the whole picture with one value: small
// to store, some milliseconds each to export as PNG.
VidBytes LongMovie(uint16_t frames)
{
    VidBytes v = VidBytes::Header(frames, 320, 200);
    v.GreyPalette();
    for (uint16_t k = 0; k < frames; ++k) {
        v.U8(3).U16(1);
        for (uint32_t left = 320 * 200; left > 0;) {
            const uint8_t n = uint8_t(std::min<uint32_t>(left, 127));
            v.U8(uint8_t(0x80 | n)).U8(uint8_t(k * 7));
            left -= n;
        }
    }
    return v;
}

}  // namespace

TEST(ExportWhole, AnExistingTargetStaysUntilTheExportIsComplete)
{
    CLoaded loaded(TestMovie(16, 8, {{1, 100}, {1, 0}, {2, 0}}));
    const std::string folder = fs::path(loaded.File.Path()).parent_path().string();
    const std::string path = folder + "/out.avi";
    AVICOMPRESSOPTIONS options = DefaultExportOptions();
    options.fccType = ICTYPE_VIDEO;
    options.fccHandler = comptypeDIB;
    for (const bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "failed" : "completed");
        std::ofstream(path) << "old";
        CExportJob job(loaded.Movie);
        ASSERT_EQ(job.BeginExport(path, &options).Result, 0);
        EXPECT_EQ(fs::path(job.WritingPath()).parent_path(), fs::path(folder));
        EXPECT_EQ(fs::path(job.WritingPath()).filename().string()[0], '.');
        EXPECT_EQ(Slurp(path), "old");
        ExportProgress step = job.Step();
        EXPECT_EQ(Slurp(path), "old");
        if (fail) {
            const std::string writing = job.WritingPath();
            CFileSizeLimit limit(fs::file_size(writing));
            while (step.Status.Result >= 0 && !step.Done)
                step = job.Step();
            if (step.Status.Result >= 0) {
                EXPECT_LT(job.Finish().Result, 0);
            }
            EXPECT_FALSE(fs::exists(writing));
            EXPECT_EQ(Slurp(path), "old");
        } else {
            while (!step.Done)
                step = job.Step();
            EXPECT_EQ(job.Finish().Result, 0);
            EXPECT_EQ(Slurp(path).substr(0, 4), "RIFF");
        }
        EXPECT_EQ(Entries(folder), (std::vector<std::string> {"movie.vid", "out.avi"}));
    }
}

TEST(ExportWhole, ToolExportThatCannotBeCompletedFails)
{
    // A hundred frames: the index written last is larger than the block
    // the file size limit is counted in, so the limit falls within it.
    CLoaded loaded(TestMovie(8, 4, std::vector<TestFrame>(100)));
    const std::string m = Quoted(loaded.File.Path());
    const std::string out = fs::path(loaded.File.Path()).parent_path().string() + "/out.avi";
    ASSERT_EQ(RunTool("export " + m + " " + Quoted(out)).Exit, 0);
    const uintmax_t size = fs::file_size(out);
    std::ofstream(out) << "old";
    const std::string blocks = std::to_string((size - 1) / 512);  // ulimit -f counts 512-byte blocks in sh
    const ToolRun run = RunTool("export " + m + " " + Quoted(out), "trap '' XFSZ; ulimit -f " + blocks + "; ");
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Err, "Failed to write avi file " + out + ": File too large.\n");
    EXPECT_EQ(Slurp(out), "old");
    EXPECT_EQ(Entries(fs::path(out).parent_path().string()), (std::vector<std::string> {"movie.vid", "out.avi"}));
}

// A GIF that can't be written says why, as the other formats do.
TEST(ExportWhole, ToolGifExportThatCannotBeWrittenSaysWhy)
{
    // Several KB of pictures; ulimit -f 1 lets 512 bytes of it be written
    // (and the error message, into the file that takes it).
    CLoaded loaded(TestMovie(64, 64, std::vector<TestFrame>(10, TestFrame {6})));
    const std::string out = fs::path(loaded.File.Path()).parent_path().string() + "/out.gif";
    std::ofstream(out) << "old";
    const ToolRun run =
        RunTool("export " + Quoted(loaded.File.Path()) + " " + Quoted(out), "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Err, "Could not write \"" + out + "\": File too large.\n");
    EXPECT_EQ(Slurp(out), "old");
    EXPECT_EQ(Entries(fs::path(out).parent_path().string()), (std::vector<std::string> {"movie.vid", "out.gif"}));
}

TEST(ExportWhole, SignalsLeaveNoBrokenFile)
{
    CLoaded loaded(LongMovie(10000));
    const std::string folder = fs::path(loaded.File.Path()).parent_path().string();
    const std::string out = folder + "/out.avi";
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signal);
        std::ofstream(out) << "old";
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl(QUENLO_TOOL_PATH, QUENLO_TOOL_PATH, "export", loaded.File.CPath(), out.c_str(), "--codec", "png",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        // Once the temporary file is there, the export is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Entries(folder).size() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(Entries(folder).size(), 3u);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(Slurp(out), "old");
        if (signal == SIGKILL) {
            EXPECT_TRUE(WIFSIGNALED(status));
            // At most a hidden temporary file stays behind.
            const std::vector<std::string> left = Entries(folder);
            ASSERT_EQ(left.size(), 3u);
            EXPECT_EQ(left[0].substr(0, 9), ".out.avi.");
            fs::remove(folder + "/" + left[0]);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << status;
            EXPECT_EQ(Entries(folder), (std::vector<std::string> {"movie.vid", "out.avi"}));
        }
    }
}
