#pragma once
// Scales a picture to a movie's size with a Lanczos filter, keeping its
// aspect: black bars fill the rest, centred.
#include <cstdint>
#include <string>

#include "encode/rgb_picture.h"

// The size of `width` x `height` shrunk or grown to fit `boxWidth` x
// `boxHeight` with its aspect kept (each side at least 1).
void FittedSize(uint32_t width, uint32_t height, uint32_t boxWidth, uint32_t boxHeight, uint32_t& fitWidth,
                uint32_t& fitHeight);

// `out` becomes `source` at `width` x `height`; a picture already of that size
// is copied unchanged. Pixels `pixelWidth` : `pixelHeight` in shape (a video's
// pixel aspect ratio) are fitted by the picture's shown shape. False (and
// `error`) when memory is short.
bool FitPicture(const RgbPicture& source, uint32_t width, uint32_t height, RgbPicture& out, std::string& error,
                uint32_t pixelWidth = 1, uint32_t pixelHeight = 1);
