// The AVI layer's buffered file writing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/avifile/avi_output.h"
#include "tests/support/export_support.h"

namespace {

// Blocks are taken ahead of the writes; whatever the size, the closed file
// holds the bytes written and no more blocks than they need.
TEST(AviOutput, ClosedFileHoldsTheBytesWrittenAndNoBlocksPastThem)
{
    for (const size_t bytes : {size_t(100) << 10, size_t(9) << 20, (size_t(17) << 20) + 5}) {
        SCOPED_TRACE(bytes);
        const std::string path = TempPath("output.avi");
        std::vector<uint8_t> expected(bytes);
        for (size_t i = 0; i < bytes; ++i)
            expected[i] = uint8_t(i * 7 + i / 4096);
        CAviOutput output;
        ASSERT_TRUE(output.Create(path.c_str()));
        // Small pieces gathered and large ones written straight, in turn.
        for (size_t at = 0; at < bytes;) {
            const size_t piece = std::min(bytes - at, (at / 1000) % 2 != 0 ? size_t(40) : size_t(300) << 10);
            ASSERT_TRUE(output.Put(expected.data() + at, piece));
            at += piece;
        }
        ASSERT_TRUE(output.Close());

        EXPECT_EQ(FileBytes(path), expected);
        struct stat info
        { };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // A file system may keep a little more; a reservation left behind is megabytes.
        EXPECT_LE(uint64_t(info.st_blocks) * 512, uint64_t(bytes) + (1 << 20));
    }
}

}  // namespace
