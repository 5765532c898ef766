/*
 * Scales a picture into a box of a given size, keeping its shape and centring it on black.
 * FitPicture first works out the shape as shown, from the picture's size and that of its pixels;
 * FittedSize turns this into the largest size that fits, MagickCore resizes, and the rows are
 * copied into the box. When memory runs out, it returns false with a message.
 */
#include "encode/fit_picture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "encode/magick.h"

void FittedSize(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight, uint32_t& fitWidth,
                uint32_t& fitHeight)
{
    // Compare width / height with boxWidth / boxHeight in whole numbers.
    if (uint64_t(width) * boxHeight >= uint64_t(boxWidth) * height) {
        fitWidth = boxWidth;
        // Adding half the divisor rounds to the nearest: 640 x 360 in a box of 320 x 200 gives
        // (230400 + 640) / 1280 = 180.
        fitHeight = uint32_t((uint64_t(height) * boxWidth * 2 + width) / (uint64_t(width) * 2));
    } else {
        fitHeight = boxHeight;
        fitWidth = uint32_t((uint64_t(width) * boxHeight * 2 + height) / (uint64_t(height) * 2));
    }
    // A very flat or narrow picture can round to 0: 1000 x 1 in 320 x 200 would get no height.
    fitWidth = fitWidth == 0 ? 1 : fitWidth;
    fitHeight = fitHeight == 0 ? 1 : fitHeight;
}

bool FitPicture(const RgbPicture& source, uint32_t width, uint32_t height, RgbPicture& out, std::string& error,
                uint32_t pixelWidth, uint32_t pixelHeight)
{
    const auto shortOfMemory = [&] {
        error = "There is not enough memory to scale a picture of " + std::to_string(source.Width) + " x "
            + std::to_string(source.Height) + " pixels to " + std::to_string(width) + " x " + std::to_string(height)
            + ".";
        return false;
    };
    try {
        if (source.Width == width && source.Height == height && pixelWidth == pixelHeight) {
            out = source;
            return true;
        }
        uint32_t fitWidth = 0, fitHeight = 0;
        const uint64_t shownWidth = uint64_t(source.Width) * pixelWidth,
                       shownHeight = uint64_t(source.Height) * pixelHeight;
        // FittedSize compares in 64 bits: shapes past 32 bits are brought down, keeping their ratio.
        const unsigned shift = std::max(0, 63 - __builtin_clzll(std::max(shownWidth, shownHeight) | 1) - 31);
        // The shift can bring the shorter side to 0, by which FittedSize might divide, so both are
        // held at 1 or more.
        FittedSize(uint32_t(std::max<uint64_t>(1, shownWidth >> shift)),
                   uint32_t(std::max<uint64_t>(1, shownHeight >> shift)), width, height, fitWidth, fitHeight);
        // Allocated before any MagickCore object exists, so a bad_alloc here leaves none behind.
        std::vector<uint8_t> scaled(size_t(fitWidth) * fitHeight * 3);
        Image* image = MagickImageFromRgb(source.Pixels.data(), source.Width, source.Height);
        if (image == nullptr)
            return shortOfMemory();
        ExceptionInfo* exception = AcquireExceptionInfo();
        Image* resized = MagickResize(image, fitWidth, fitHeight, LanczosFilter, exception);
        DestroyImage(image);
        const bool exported = resized != nullptr
            && ExportImagePixels(resized, 0, 0, fitWidth, fitHeight, "RGB", CharPixel, scaled.data(), exception)
                != MagickFalse;
        if (resized != nullptr)
            DestroyImage(resized);
        DestroyExceptionInfo(exception);
        if (!exported)
            return shortOfMemory();
        out.Width = width;
        out.Height = height;
        out.Pixels.assign(size_t(width) * height * 3, 0);
        // An odd remainder goes to the right and the bottom: 5 spare columns give 2 left and 3
        // right.
        const uint32_t left = (width - fitWidth) / 2;
        const uint32_t top = (height - fitHeight) / 2;
        for (uint32_t y = 0; y < fitHeight; ++y)
            std::memcpy(out.Pixels.data() + (size_t(top + y) * width + left) * 3,
                        scaled.data() + size_t(y) * fitWidth * 3, size_t(fitWidth) * 3);
        return true;
    } catch (const std::bad_alloc&) {
        return shortOfMemory();
    }
}
