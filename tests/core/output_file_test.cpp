// Files written whole or not at all, replacing what stood at the target's
// name only once complete.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "platform/output_file.h"
#include "tests/core/tool_run.h"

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

enum class Meanwhile { Nothing, Removed, Directory, Fifo };

struct CommitCase
{
    const char* Name;
    bool Exists;            // a file stands at the target's name at Begin
    Meanwhile Then;         // what happens to that name before Commit
    bool Committed;
    const char* Reason;     // on failure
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

} // namespace
