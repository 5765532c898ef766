// Files written whole or not at all, replacing what stood at the target's
// name only once complete.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <thread>

#include "platform/output_file.h"
#include "tests/support/tool_run.h"

namespace {

namespace fs = std::filesystem;

size_t OpenDescriptors()
{
    return size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The replaced file is let go of on a thread of its own: waits for it.
bool DescriptorsBackTo(size_t count)
{
    for (int i = 0; i < 500; ++i) {
        if (OpenDescriptors() <= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool AnyPartLeft(const std::string& folder)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".part")
            return true;
    return false;
}

enum class Meanwhile
{
    Nothing,
    Removed,
    Directory,
    Fifo
};

struct CommitCase
{
    const char* Name;
    bool Exists;  // a file stands at the target's name at Begin
    Meanwhile Then;  // what happens to that name before Commit
    bool Committed;
    const char* Reason;  // on failure
};

TEST(OutputFile, CommitReplacesWhatStandsAtTheNameAndLetsGoOfIt)
{
    const CommitCase cases[] = {
        {"new name", false, Meanwhile::Nothing, true, ""},
        {"existing file", true, Meanwhile::Nothing, true, ""},
        {"file removed meanwhile", true, Meanwhile::Removed, true, ""},
        {"directory put there", true, Meanwhile::Directory, false, "Is a directory"},
        // Never opened: a FIFO without a writer would hang an open for reading.
        {"FIFO put there", true, Meanwhile::Fifo, true, ""},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFile old(std::vector<uint8_t>(1 << 20, 'o'), "out.avi");
        const std::string folder = fs::path(old.Path()).parent_path().string();
        if (!c.Exists)
            fs::remove(old.Path());
        const size_t descriptors = OpenDescriptors();
        COutputFile file;
        std::string reason;
        ASSERT_TRUE(file.Begin(old.Path(), reason)) << reason;
        ASSERT_TRUE(file.Write("new", 3, reason)) << reason;
        if (c.Then != Meanwhile::Nothing)
            fs::remove(old.Path());
        if (c.Then == Meanwhile::Directory)
            fs::create_directory(old.Path());
        if (c.Then == Meanwhile::Fifo) {
            ASSERT_EQ(::mkfifo(old.CPath(), 0644), 0);
        }

        EXPECT_EQ(file.Commit(reason), c.Committed);
        EXPECT_EQ(reason, c.Reason);
        if (c.Committed) {
            EXPECT_TRUE(fs::is_regular_file(old.Path()));
            EXPECT_EQ(Slurp(old.Path()), "new");
        }
        EXPECT_FALSE(AnyPartLeft(folder));
        EXPECT_TRUE(DescriptorsBackTo(descriptors));
    }
}

// Names up to the longest a folder takes are written: the temporary file's
// name, longer by its ".", ".NNNNNN" and ".part", cuts the target's short at
// the start of a character.
TEST(OutputFile, NamesOfTheLongestLengthAreWritten)
{
    std::string accented = "a";
    for (int i = 0; i < 127; ++i)
        accented += "\xC3\xA9";  // é
    const std::string names[] = {std::string(250, 'x') + ".avi", std::string(NAME_MAX, 'y'), accented};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        ASSERT_LE(name.size(), size_t(NAME_MAX));
        const TempFile folderOf({}, "any");
        const std::string path = fs::path(folderOf.Path()).parent_path().string() + "/" + name;
        COutputFile file;
        std::string reason;
        ASSERT_TRUE(file.Begin(path, reason)) << reason;
        const std::string part = fs::path(file.TemporaryPath()).filename().string();
        EXPECT_LE(part.size(), size_t(NAME_MAX));
        const size_t kept = part.size() - std::string(".123456.part").size() - 1;
        EXPECT_EQ("." + name.substr(0, kept), part.substr(0, kept + 1));
        EXPECT_NE(uint8_t(name[std::min(kept, name.size() - 1)]) & 0xC0, 0x80) << "cut inside a character";
        ASSERT_TRUE(file.Write("new", 3, reason)) << reason;
        ASSERT_TRUE(file.Commit(reason)) << reason;
        EXPECT_EQ(Slurp(path), "new");
        fs::remove(path);
    }
}

// The temporary file of a writer that was killed stays until the next
// writer of the same target begins; those of live writers, in this process
// or another, and of other targets stay.
TEST(OutputFile, KilledWritersTemporariesGoWhenTheNextBegins)
{
    const TempFile folderOf({}, "any");
    const std::string folder = fs::path(folderOf.Path()).parent_path().string();
    const std::string target = folder + "/out.avi";
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        COutputFile file;
        std::string reason;
        if (file.Begin(target, reason) && file.Write("old", 3, reason)) {
            const std::string& path = file.TemporaryPath();
            if (::write(pipe[1], path.c_str(), path.size()) == ssize_t(path.size()))
                ::pause();
        }
        ::_exit(1);
    }
    ASSERT_GT(child, 0);
    ::close(pipe[1]);
    char read[PATH_MAX] = "";
    const ssize_t got = ::read(pipe[0], read, sizeof read - 1);
    ::close(pipe[0]);
    ASSERT_GT(got, 0);
    const std::string killed(read, size_t(got));
    const std::string left = folder + "/.out.avi.000001.part";  // by no one now
    const std::string other = folder + "/.other.avi.000001.part";  // of another target
    std::ofstream(left) << "left";
    std::ofstream(other) << "other";

    // The child's is locked while it lives.
    COutputFile live;
    std::string reason;
    ASSERT_TRUE(live.Begin(target, reason)) << reason;
    EXPECT_TRUE(fs::exists(killed));
    EXPECT_FALSE(fs::exists(left));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(fs::exists(killed));

    COutputFile next;
    ASSERT_TRUE(next.Begin(target, reason)) << reason;
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(live.TemporaryPath()));
    EXPECT_TRUE(fs::exists(other));
    ASSERT_TRUE(next.Commit(reason)) << reason;
    live.Abandon();
    fs::remove(other);
    EXPECT_FALSE(AnyPartLeft(folder));
}

}  // namespace
