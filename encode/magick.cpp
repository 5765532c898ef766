/*
 * Starts MagickCore on first use, whichever of these functions comes first, and wraps RGB bytes as
 * images.
 */
#include "encode/magick.h"

#include <mutex>

void StartMagick()
{
    static std::once_flag started;
    // MagickFalse keeps MagickCore from installing its own signal handlers.
    std::call_once(started, [] { MagickCoreGenesis("quenlo", MagickFalse); });
}

void LimitMagickThreads(unsigned threads)
{
    StartMagick();
    if (threads != 0)
        SetMagickResourceLimit(ThreadResource, threads);
}

// The caller owns the image and frees it with DestroyImage.
Image* MagickImageFromRgb(const uint8_t* pixels, uint32_t width, uint32_t height)
{
    StartMagick();
    ExceptionInfo* exception = AcquireExceptionInfo();
    Image* image = ConstituteImage(width, height, "RGB", CharPixel, pixels, exception);
    DestroyExceptionInfo(exception);
    return image;
}
