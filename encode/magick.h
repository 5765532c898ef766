#pragma once
// The one place that starts MagickCore. Every user calls StartMagick first;
// it is cheap after the first call and safe from any thread.
#include "encode/magick_compat.h"

void StartMagick();

// Limits MagickCore to `threads` worker threads (0: its own default, one per core).
void LimitMagickThreads(unsigned threads);

// Wraps an RGB byte buffer as a MagickCore image; null when memory is short.
Image* MagickImageFromRgb(const uint8_t* pixels, uint32_t width, uint32_t height);
