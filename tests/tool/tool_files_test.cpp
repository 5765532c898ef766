// quenlo-tool's inputs and outputs: what a path names, the command's own
// inputs, standard output, and the system's reasons in its messages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/tool_run.h"
#include "tests/support/vid_bytes.h"

namespace {

namespace fs = std::filesystem;

// Two 4 x 2 frames with a palette and a little sound.
std::vector<uint8_t> Movie()
{
    VidBytes v = VidBytes::Header(2, 4, 2, 1);
    v.GreyPalette().Sound({1, 2, 3}).Frame(3, 2, {0x84, 7, 4, 1, 2, 3, 4}).Frame(1, 1, {0x81, 1, 9, 0});
    return v.Bytes;
}

// A folder with the movie "m.vid" in it, a folder "dir.vid" and a FIFO "fifo.vid".
struct Folder
{
    Folder() : MovieFile(Movie(), "m.vid"), Root(fs::path(MovieFile.Path()).parent_path().string())
    {
        fs::create_directory(At("dir.vid"));
        EXPECT_EQ(::mkfifo(At("fifo.vid").c_str(), 0644), 0);
    }
    std::string At(const std::string& name) const { return Root + "/" + name; }
    std::string Q(const std::string& name) const { return Quoted(At(name)); }
    TempFile MovieFile;
    std::string Root;
};

// Never left waiting on a FIFO: the test fails instead of hanging.
ToolRun RunBounded(const std::string& arguments, const std::string& before = {})
{
    return RunTool(arguments, before + "exec timeout 20 ");
}

}  // namespace

TEST(ToolFiles, InputsMustBeRegularFiles)
{
    const Folder f;
    const TempFile frame(std::vector<uint8_t>(60, 0), "frame.bmp");
    struct Case
    {
        std::string Arguments;
        const char* Reason;
    };
    const std::vector<Case> cases = {
        {"info " + f.Q("dir.vid"), "Is a directory"},
        {"info --json " + f.Q("fifo.vid"), "FIFO"},
        {"snapshot " + f.Q("fifo.vid") + " 1 " + f.Q("o.bmp"), "FIFO"},
        {"audio " + f.Q("dir.vid") + " " + f.Q("o.wav"), "Is a directory"},
        {"export " + f.Q("fifo.vid") + " " + f.Q("o.avi"), "FIFO"},
        {"encode " + f.Q("o.vid") + " " + f.Q("dir.vid"), "Is a directory"},
        {"encode " + f.Q("o.vid") + " " + f.Q("fifo.vid"), "FIFO"},
        {"encode " + f.Q("o.vid") + " " + Quoted(frame.Path()) + " --audio " + f.Q("dir.vid"), "Is a directory"},
        {"encode " + f.Q("o.vid") + " " + Quoted(frame.Path()) + " --audio " + f.Q("fifo.vid"), "FIFO"},
        {"info " + f.Q("missing.vid"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const ToolRun run = RunBounded(c.Arguments);
        EXPECT_EQ(run.Exit, 2) << run.Err;
        EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
    }
    for (const char* name : {"o.bmp", "o.wav", "o.avi", "o.vid"})
        EXPECT_FALSE(fs::exists(f.At(name))) << name;
}

TEST(ToolFiles, NoCommandWritesOverItsOwnInput)
{
    const Folder f;
    fs::create_hard_link(f.At("m.vid"), f.At("hard.wav"));
    fs::create_symlink("m.vid", f.At("link.bmp"));
    const TempFile frame(std::vector<uint8_t>(60, 0), "frame.bmp");
    const std::string frameFolder = fs::path(frame.Path()).parent_path().string();
    fs::create_symlink(frame.Path(), frameFolder + "/frame-link.vid");
    const std::vector<std::string> cases = {
        "audio " + f.Q("m.vid") + " " + f.Q("m.vid"),
        "audio " + f.Q("m.vid") + " " + f.Q("hard.wav"),
        "snapshot " + f.Q("m.vid") + " 1 " + f.Q("m.vid"),
        "snapshot " + f.Q("m.vid") + " 1 " + f.Q("link.bmp"),
        "snapshot " + f.Q("m.vid") + " 1 " + Quoted(f.Root + "/./m.vid"),
        "export " + f.Q("m.vid") + " " + f.Q("hard.wav"),
        "encode " + Quoted(frameFolder + "/frame-link.vid") + " " + Quoted(frame.Path()),
    };
    for (const std::string& arguments : cases) {
        SCOPED_TRACE(arguments);
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find("it is the input"), std::string::npos) << run.Err;
    }
    // Standard output appending to the movie.
    const int status = std::system(
        (std::string(QUENLO_TOOL_PATH) + " audio " + f.Q("m.vid") + " - >>" + f.Q("m.vid") + " 2>/dev/null").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    const std::string movie = Slurp(f.At("m.vid"));
    EXPECT_EQ(std::vector<uint8_t>(movie.begin(), movie.end()), Movie());
    EXPECT_TRUE(fs::is_symlink(f.At("link.bmp")));
    EXPECT_EQ(Slurp(frame.Path()), std::string(60, '\0'));
}

TEST(ToolFiles, OutputsGoThroughLinksAndKeepPermissions)
{
    const Folder f;
    ASSERT_EQ(RunTool("audio " + f.Q("m.vid") + " " + f.Q("plain.wav")).Exit, 0);
    const std::string wave = Slurp(f.At("plain.wav"));

    // An existing target, reached through a link, and one not made yet.
    std::ofstream(f.At("target.wav")) << "old";
    fs::permissions(f.At("target.wav"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("target.wav", f.At("link.wav"));
    fs::create_symlink("new.wav", f.At("dangling.wav"));
    for (const char* link : {"link.wav", "dangling.wav"}) {
        SCOPED_TRACE(link);
        const ToolRun run = RunTool("audio " + f.Q("m.vid") + " " + f.Q(link));
        ASSERT_EQ(run.Exit, 0) << run.Err;
        EXPECT_TRUE(fs::is_symlink(f.At(link)));
        EXPECT_EQ(Slurp(f.At(link)), wave);
    }
    EXPECT_EQ(fs::status(f.At("target.wav")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Slurp(f.At("new.wav")), wave);
    // Nothing else is left in the folder: no temporary files.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(f.Root))
        ++entries;
    EXPECT_EQ(entries, 8u);  // m.vid, dir.vid, fifo.vid, plain, target, new and the two links
}

TEST(ToolFiles, DirectoriesFifosAndDevicesAreRefusedAsOutputs)
{
    const Folder f;
    struct Case
    {
        std::string Arguments;
        const char* Reason;
    };
    const std::vector<Case> cases = {
        {"audio " + f.Q("m.vid") + " " + f.Q("dir.vid"), "Is a directory"},
        {"snapshot " + f.Q("m.vid") + " 1 " + f.Q("fifo.vid"), "FIFO"},
        {"export " + f.Q("m.vid") + " " + f.Q("fifo.vid"), "An AVI needs a seekable file."},
        {"export " + f.Q("m.vid") + " -", "An AVI needs a seekable file."},
        {"audio " + f.Q("m.vid") + " " + f.Q("no-folder/o.wav"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const ToolRun run = RunBounded(c.Arguments);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
    }
    EXPECT_TRUE(fs::is_directory(f.At("dir.vid")));
    EXPECT_TRUE(fs::is_fifo(f.At("fifo.vid")));

    // A device node of our own (as root only), never one the system uses.
    if (::geteuid() == 0 && ::mknod(f.At("full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
        const ToolRun run = RunBounded("audio " + f.Q("m.vid") + " " + f.Q("full"));
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find("device"), std::string::npos) << run.Err;
        EXPECT_TRUE(fs::is_character_file(f.At("full")));
    }
}

// An output is on disk before it takes its name, and its folder after: a
// crash never leaves an empty file there. strace shows the calls' order.
TEST(ToolFiles, OutputsAreSyncedAroundTheirRename)
{
    if (std::system("strace -qq -o /dev/null true 2>/dev/null") != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    Folder f;
    const TempFile trace({}, "trace.txt");
    const ToolRun run = RunTool("snapshot " + f.Q("m.vid") + " 1 " + f.Q("out.bmp"),
                                "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,rename,renameat,renameat2 -o "
                                    + Quoted(trace.Path()) + " ");  // LeakSanitizer can't run traced
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const std::string calls = Slurp(trace.Path());
    const size_t rename = calls.find("out.bmp\"");  // the rename's target
    ASSERT_NE(rename, std::string::npos) << calls;
    EXPECT_NE(calls.rfind("fsync(", rename), std::string::npos) << calls;
    EXPECT_NE(calls.find("fsync(", rename), std::string::npos) << calls;
}

TEST(ToolFiles, FailuresSayWhy)
{
    const Folder f;
    // A file size limit makes the write fail as a full disk would.
    const ToolRun run = RunTool("audio " + f.Q("m.vid") + " " + f.Q("big.wav"), "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(run.Exit, 2);
    EXPECT_NE(run.Err.find("Could not write \"" + f.At("big.wav") + "\": File too large."), std::string::npos)
        << run.Err;
    EXPECT_FALSE(fs::exists(f.At("big.wav")));
}
