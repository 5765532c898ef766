#pragma once
// A truecolour picture: Width x Height pixels of three bytes (red, green,
// blue), row-major, top row first.
#include <cstdint>
#include <vector>

struct RgbPicture
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;
};
