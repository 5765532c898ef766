#pragma once
// What differs between ImageMagick 6 and 7 in the calls we make; CMake says
// which one it found (QUENLO_MAGICK_MAJOR).
#include <cstdint>

#if QUENLO_MAGICK_MAJOR >= 7
#include <MagickCore/MagickCore.h>
#else
#include <magick/MagickCore.h>
#endif

// FilterTypes in 6, FilterType in 7.
inline Image* MagickResize(const Image* image, size_t width, size_t height, decltype(LanczosFilter) filter,
                           ExceptionInfo* exception)
{
#if QUENLO_MAGICK_MAJOR >= 7
    return ResizeImage(image, width, height, filter, exception);
#else
    return ResizeImage(image, width, height, filter, 1.0, exception);
#endif
}

inline void SetQuantizeDither(QuantizeInfo* settings, DitherMethod method)
{
#if QUENLO_MAGICK_MAJOR < 7
    settings->dither = method == NoDitherMethod ? MagickFalse : MagickTrue;
#endif
    settings->dither_method = method;
}

inline bool MagickQuantize(const QuantizeInfo* settings, Image* image)
{
#if QUENLO_MAGICK_MAJOR >= 7
    ExceptionInfo* exception = AcquireExceptionInfo();
    const bool quantized = QuantizeImage(settings, image, exception) != MagickFalse;
    DestroyExceptionInfo(exception);
    return quantized;
#else
    return QuantizeImage(settings, image) != MagickFalse;
#endif
}

// Whether the image has an alpha channel (in 6, its opacity is not to be
// read otherwise).
inline bool MagickHasAlpha(const Image* image)
{
#if QUENLO_MAGICK_MAJOR >= 7
    return image->alpha_trait != UndefinedPixelTrait;
#else
    return image->matte != MagickFalse;
#endif
}

// A colormap entry's channel (a Quantum in 6, a real number in 7) as a byte.
inline uint8_t MagickChannelByte(double channel) { return uint8_t(ScaleQuantumToChar(ClampToQuantum(channel))); }

// The colormap indexes of row `y` of a quantised image into `indexes`.
inline bool MagickRowIndexes(const Image* image, size_t y, uint8_t* indexes, ExceptionInfo* exception)
{
#if QUENLO_MAGICK_MAJOR >= 7
    const Quantum* pixels = GetVirtualPixels(image, 0, ssize_t(y), image->columns, 1, exception);
    if (pixels == nullptr)
        return false;
    for (size_t x = 0; x < image->columns; ++x, pixels += GetPixelChannels(image))
        indexes[x] = uint8_t(GetPixelIndex(image, pixels));
#else
    if (GetVirtualPixels(image, 0, ssize_t(y), image->columns, 1, exception) == nullptr)
        return false;
    const IndexPacket* row = GetVirtualIndexQueue(image);
    for (size_t x = 0; x < image->columns; ++x)
        indexes[x] = uint8_t(row[x]);
#endif
    return true;
}
