#pragma once
// Palettes for truecolour pictures, and the mapping of pictures onto them.
// MagickCore chooses the colours; the mapping is ours, so that dithering is
// fast and still areas keep their indexes from frame to frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encode/rgb_picture.h"
#include "vid/vid_writer.h"

// What a reader shows for an 8-bit intensity stored in 6 bits.
inline uint8_t VidShown(uint8_t value) { return uint8_t(VidIntensity(value) * 4); }

struct EncodePalette
{
    // The colours pixels are matched against. Chosen colours are ones a
    // reader can show; an exact palette holds the pictures' own colours.
    std::vector<VidColor> Colors;
    bool Exact = false;  // every pixel of the pictures it was made from is one of Colors
};

enum class EncodeDither
{
    None,
    Ordered,  // an 8 x 8 Bayer pattern: the same colour always dithers the same way
    Diffusion,  // Floyd-Steinberg, serpentine
};

// At most `maxColors` colours for `pictures` (all of one size). Pictures that
// hold no more colours than that get exactly their own. False (and `error`)
// when MagickCore fails or memory is short.
bool BuildPalette(const std::vector<const RgbPicture*>& pictures, uint32_t maxColors, EncodePalette& palette,
                  std::string& error);

// Whether `pictures` hold at most `maxColors` colours between them.
bool HoldAtMost(const std::vector<const RgbPicture*>& pictures, uint32_t maxColors);

// Maps pictures of one size onto a palette, in the order they play.
class CColorMapper
{
public:
    CColorMapper();
    CColorMapper(const CColorMapper&) = delete;
    CColorMapper& operator=(const CColorMapper&) = delete;

    // A new palette; the next picture is mapped afresh.
    void SetPalette(const EncodePalette& palette);
    const EncodePalette& Palette() const { return m_palette; }

    // Writes one index per pixel. A colour the palette holds exactly gets
    // its own index; any other pixel whose colour has stayed within a few
    // levels of the one it had when its index was chosen keeps that index,
    // so pictures that stay still stay identical.
    void Map(const RgbPicture& picture, EncodeDither dither, std::vector<uint8_t>& indexes);

    // Mean squared error per channel of the nearest colours, over every
    // `step`-th pixel of every `step`-th row: what the palette costs the picture.
    double Cost(const RgbPicture& picture, uint32_t step);

private:
    uint8_t Nearest(int red, int green, int blue);
    uint8_t Lookup(const uint8_t* rgb);
    int ExactIndex(const uint8_t* rgb) const;  // -1 unless the palette holds the very colour

    EncodePalette m_palette;
    std::unique_ptr<uint16_t[]> m_cache;  // nearest index per 6-bit colour cell, 0xFFFF unknown
    std::vector<uint32_t> m_exact;  // the palette's colours, open-addressed: colour | 1 << 24 ...
    std::vector<uint8_t> m_exactIndex;  // ... and its index
    int m_spread = 16;  // amplitude of ordered dithering
    std::vector<uint8_t> m_chosen;  // per pixel: the colour when its index was chosen
    std::vector<uint8_t> m_previous;  // the indexes of the last picture
    std::vector<int32_t> m_errors;  // diffusion: two rows of errors x 16, with a margin
};
