// Sound the caller keeps (AVIIF_KEPTBYCALLER) is laid from its own bytes:
// the file is the same as when it is copied, also when more sound, kept or
// not, follows while some of it still waits among the pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "export/avi_writer.h"
#include "tests/support/export_support.h"

namespace {

constexpr WAVEFORMATEX kPcm8 = {WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};

// Frames at ticks 0..59 of a small picture, sound written as `kept` says
// before frame 0 and before frame 30.
std::vector<uint8_t> Written(const std::string& path, bool firstKept, bool secondKept)
{
    std::vector<uint8_t> first(30000), second(7000);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = uint8_t(i * 7);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = uint8_t(i * 3 + 1);
    const BITMAPINFOHEADER header = DibHeader(8, 4, 24);
    auto picture = CDibSection::Create(header);
    {
        CAviWriter writer;
        EXPECT_EQ(writer.Open(path.c_str(), 37, 2205, &kPcm8), 0);
        EXPECT_EQ(writer.WriteSound(first.data(), uint32_t(first.size()), firstKept), 0);
        for (int32_t tick = 0; tick < 60; ++tick) {
            if (tick == 30) {
                EXPECT_EQ(writer.WriteSound(second.data(), uint32_t(second.size()), secondKept), 0);
            }
            std::memset(picture->Bits(), tick, header.biSizeImage);
            EXPECT_EQ(writer.WriteFrame(picture.get(), tick), 0);
        }
        EXPECT_EQ(writer.Close(), 0);
    }
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(AviKeptSound, TheFileIsTheSameAsWithACopy)
{
    const std::vector<uint8_t> copied = Written(TempPath("copied.avi"), false, false);
    ASSERT_GT(copied.size(), 37000u);
    EXPECT_TRUE(Written(TempPath("kept.avi"), true, false) == copied);
    EXPECT_TRUE(Written(TempPath("kept-kept.avi"), true, true) == copied);
    EXPECT_TRUE(Written(TempPath("copied-kept.avi"), false, true) == copied);
}
