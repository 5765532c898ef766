// The PNG compressor: lossless whether a picture's colours fit a palette
// (up to 256) or not, rows either way up.
#include <gtest/gtest.h>

#include "platform/avifile/compressors.h"
#include "tests/support/export_support.h"

TEST(PngCompressor, PalettePicturesAndOthersComeBackExactly)
{
    constexpr uint32_t kWidth = 29;  // rows padded to 4 bytes
    constexpr uint32_t kHeight = 13;
    const uint32_t stride = DibStride(kWidth, 24);
    struct Case
    {
        uint32_t Colours;  // distinct colours in the picture
        int32_t Height;  // negative: rows top-down
        uint8_t ColourType;  // in the PNG's header
    };
    for (const Case& c : {Case {3, kHeight, 3}, Case {256, kHeight, 3}, Case {257, kHeight, 2},
                          Case {kWidth * kHeight, -int32_t(kHeight), 2}, Case {200, -int32_t(kHeight), 3}}) {
        SCOPED_TRACE(std::to_string(c.Colours) + " colours, height " + std::to_string(c.Height));
        std::vector<uint8_t> picture(size_t(stride) * kHeight, 0);
        for (uint32_t p = 0; p < kWidth * kHeight; ++p) {
            const uint32_t colour = (p % c.Colours) * 2654435761u;
            uint8_t* pixel = &picture[p / kWidth * stride + p % kWidth * 3];
            pixel[0] = uint8_t(colour >> 8);
            pixel[1] = uint8_t(colour >> 16);
            pixel[2] = uint8_t(colour >> 24);
        }
        BITMAPINFOHEADER input = DibHeader(kWidth, c.Height, 24);
        BITMAPINFOHEADER output {};
        auto compressor = MakeAviCompressor(MakeFourCC('M', 'P', 'N', 'G'), 10000);
        ASSERT_EQ(compressor->Begin(input, output), AVIERR_OK);
        const uint8_t* sample = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(compressor->Compress(picture.data(), sample, bytes), AVIERR_OK);
        const std::vector<uint8_t> png(sample, sample + bytes);
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[25], c.ColourType);
        // PngToDib lays rows bottom-up.
        const std::vector<uint8_t> bottomUp = c.Height > 0 ? picture : FlipRows(picture, stride);
        EXPECT_TRUE(PngToDib(png, kWidth, kHeight) == bottomUp);
    }
}
