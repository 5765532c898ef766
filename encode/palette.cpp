#include "encode/palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "encode/magick.h"

namespace {

constexpr uint32_t kCells = 64 * 64 * 64;
constexpr uint16_t kUnknown = 0xFFFF;
// A pixel within this many levels (each channel) of the colour it had when
// its index was chosen keeps the index: the faint noise lossy video leaves
// in still areas must not make them shimmer. More would hold back real
// change (noise, slow fades) and cost quality: on the benchmark's scenes 6
// levels lose 1.4 dB, 2 levels 0.1 dB against holding exact colours only.
constexpr int kStillLevels = 2;
// MagickCore classifies at most about this many pixels for one palette.
constexpr uint64_t kSamplePixels = 1u << 20;
constexpr uint32_t kExactSlots = 1024;  // power of two, well above 257 colours
constexpr size_t kBlackShare = 100;  // one pixel in a hundred

uint32_t Packed(const uint8_t* rgb) { return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]; }

uint32_t Slot(uint32_t colour) { return (colour * 2654435761u >> 22) & (kExactSlots - 1); }

// Adds `colour` to the open-addressed set; false when it holds `limit` already.
bool AddColour(std::vector<uint32_t>& set, uint32_t& count, uint32_t colour, uint32_t limit)
{
    for (uint32_t s = Slot(colour);; s = (s + 1) & (kExactSlots - 1)) {
        if (set[s] == 0) {
            // The limit is tested only at an empty slot, so a colour already in a full set still
            // returns true.
            if (count == limit)
                return false;
            // Bit 24 tells black from an empty slot: black is stored as 0x1000000, empty is 0.
            set[s] = colour | 1u << 24;
            ++count;
            return true;
        }
        if ((set[s] & 0xFFFFFF) == colour)
            return true;
    }
}

const int kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

uint8_t Clamp(int value) { return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value); }

bool QuantizeSample(const std::vector<const RgbPicture*>& pictures, uint32_t maxColors, EncodePalette& palette)
{
    const RgbPicture& first = *pictures.front();
    const uint64_t rowBytes = uint64_t(first.Width) * 3;
    const uint64_t rows = uint64_t(first.Height) * pictures.size();
    const uint64_t step = std::max<uint64_t>(1, (rows * first.Width + kSamplePixels - 1) / kSamplePixels);
    std::vector<uint8_t> sample;
    sample.reserve(size_t((rows + step - 1) / step * rowBytes));
    for (uint64_t row = 0; row < rows; row += step) {
        const uint8_t* from = pictures[row / first.Height]->Pixels.data() + (row % first.Height) * rowBytes;
        sample.insert(sample.end(), from, from + rowBytes);
    }
    Image* image = MagickImageFromRgb(sample.data(), first.Width, uint32_t(sample.size() / rowBytes));
    if (image == nullptr)
        return false;
    QuantizeInfo* settings = AcquireQuantizeInfo(nullptr);
    settings->number_colors = maxColors;
    SetQuantizeDither(settings, NoDitherMethod);
    const bool quantized = MagickQuantize(settings, image) && image->colormap != nullptr;
    std::vector<uint32_t> seen(kExactSlots, 0);
    uint32_t count = 0;
    for (size_t i = 0; quantized && i < image->colors; ++i) {
        const auto& c = image->colormap[i];
        const VidColor shown {VidShown(MagickChannelByte(c.red)), VidShown(MagickChannelByte(c.green)),
                              VidShown(MagickChannelByte(c.blue))};
        const uint8_t rgb[3] = {shown.Red, shown.Green, shown.Blue};
        const uint32_t before = count;
        if (AddColour(seen, count, Packed(rgb), maxColors) && count != before)
            palette.Colors.push_back(shown);
    }
    DestroyQuantizeInfo(settings);
    DestroyImage(image);
    if (!quantized || palette.Colors.empty())
        return false;
    // Black bars and backgrounds keep true black: the colour nearest to it
    // becomes black when the pictures have a fair share of black pixels.
    size_t black = 0;
    for (size_t i = 0; i + 2 < sample.size(); i += 3)
        black += (sample[i] | sample[i + 1] | sample[i + 2]) == 0;
    if (black * kBlackShare >= sample.size() / 3) {
        VidColor* nearest = &palette.Colors.front();
        for (VidColor& c : palette.Colors) {
            if (c.Red + c.Green + c.Blue < nearest->Red + nearest->Green + nearest->Blue)
                nearest = &c;
        }
        *nearest = {};
    }
    return true;
}

}  // namespace

bool HoldAtMost(const std::vector<const RgbPicture*>& pictures, uint32_t maxColors)
{
    std::vector<uint32_t> seen(kExactSlots, 0);
    uint32_t count = 0;
    for (const RgbPicture* picture : pictures) {
        for (size_t i = 0; i + 2 < picture->Pixels.size(); i += 3) {
            if (!AddColour(seen, count, Packed(picture->Pixels.data() + i), maxColors))
                return false;
        }
    }
    return true;
}

bool BuildPalette(const std::vector<const RgbPicture*>& pictures, uint32_t maxColors, EncodePalette& palette,
                  std::string& error)
{
    palette = {};
    // Indexes are stored as uint8_t, so 256 is the most a palette can hold.
    maxColors = std::clamp<uint32_t>(maxColors, 1, 256);
    try {
        std::vector<uint32_t> seen(kExactSlots, 0);
        uint32_t count = 0;
        bool few = true;
        for (const RgbPicture* picture : pictures) {
            // Once one colour too many turns up, `few` stops this loop for the remaining pictures
            // too.
            for (size_t i = 0; few && i < picture->Pixels.size(); i += 3)
                few = AddColour(seen, count, Packed(picture->Pixels.data() + i), maxColors);
        }
        if (few) {
            // Sorting moves the empty slots to the front and puts the colours in ascending
            // 0xRRGGBB order, independent of hash positions. The narrowing casts below drop the
            // mark in bit 24.
            std::sort(seen.begin(), seen.end());
            for (uint32_t entry : seen) {
                if (entry != 0)
                    palette.Colors.push_back({uint8_t(entry >> 16), uint8_t(entry >> 8), uint8_t(entry)});
            }
            palette.Exact = true;
            return true;
        }
        if (QuantizeSample(pictures, maxColors, palette))
            return true;
    } catch (const std::bad_alloc&) {
    }
    error = "There is not enough memory to choose the colours of the pictures.";
    return false;
}

CColorMapper::CColorMapper() : m_cache(new uint16_t[kCells]) { }

void CColorMapper::SetPalette(const EncodePalette& palette)
{
    m_palette = palette;
    std::fill(m_cache.get(), m_cache.get() + kCells, kUnknown);
    m_exact.assign(kExactSlots, 0);
    m_exactIndex.assign(kExactSlots, 0);
    for (size_t i = 0; i < m_palette.Colors.size(); ++i) {
        const VidColor& c = m_palette.Colors[i];
        const uint32_t colour = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
        uint32_t s = Slot(colour);
        while (m_exact[s] != 0)
            s = (s + 1) & (kExactSlots - 1);
        m_exact[s] = colour | 1u << 24;
        m_exactIndex[s] = uint8_t(i);
    }
    // Ordered dithering moves colours by about the distance between
    // neighbouring palette colours: the median of each colour's nearest.
    std::vector<int> nearest;
    for (size_t i = 0; i < m_palette.Colors.size(); ++i) {
        int best = 1 << 30;
        for (size_t j = 0; j < m_palette.Colors.size(); ++j) {
            const VidColor& a = m_palette.Colors[i];
            const VidColor& b = m_palette.Colors[j];
            const int d = (a.Red - b.Red) * (a.Red - b.Red) + (a.Green - b.Green) * (a.Green - b.Green)
                + (a.Blue - b.Blue) * (a.Blue - b.Blue);
            if (j != i && d < best)
                best = d;
        }
        nearest.push_back(best);
    }
    if (nearest.size() > 1) {
        std::nth_element(nearest.begin(), nearest.begin() + std::ptrdiff_t(nearest.size() / 2), nearest.end());
        int root = 0;
        while ((root + 1) * (root + 1) <= nearest[nearest.size() / 2])
            ++root;
        m_spread = std::clamp(root, 4, 64);
    }
    m_previous.clear();
}

uint8_t CColorMapper::Nearest(int red, int green, int blue)
{
    int best = 1 << 30;
    uint8_t index = 0;
    for (size_t i = 0; i < m_palette.Colors.size(); ++i) {
        const VidColor& c = m_palette.Colors[i];
        const int d =
            (c.Red - red) * (c.Red - red) + (c.Green - green) * (c.Green - green) + (c.Blue - blue) * (c.Blue - blue);
        if (d < best) {
            best = d;
            index = uint8_t(i);
        }
    }
    return index;
}

int CColorMapper::ExactIndex(const uint8_t* rgb) const
{
    const uint32_t colour = Packed(rgb);
    for (uint32_t s = Slot(colour); m_exact[s] != 0; s = (s + 1) & (kExactSlots - 1)) {
        if ((m_exact[s] & 0xFFFFFF) == colour)
            return m_exactIndex[s];
    }
    return -1;
}

// Exact colours are tried first because several of them can share one cell. The cached answer is
// computed from the cell's own colour, not from `rgb`, so it doesn't depend on which pixel filled
// the cell.
uint8_t CColorMapper::Lookup(const uint8_t* rgb)
{
    if (const int exact = ExactIndex(rgb); exact >= 0)
        return uint8_t(exact);
    // Colours are looked up by the 6-bit cell a reader would show them in.
    const uint32_t r = VidIntensity(rgb[0]), g = VidIntensity(rgb[1]), b = VidIntensity(rgb[2]);
    uint16_t& cached = m_cache[r << 12 | g << 6 | b];
    if (cached == kUnknown)
        cached = Nearest(int(r * 4), int(g * 4), int(b * 4));
    return uint8_t(cached);
}

void CColorMapper::Map(const RgbPicture& picture, EncodeDither dither, std::vector<uint8_t>& indexes)
{
    const uint32_t width = picture.Width;
    const size_t pixels = size_t(width) * picture.Height;
    indexes.resize(pixels);
    const bool hold = m_previous.size() == pixels;
    if (!hold)
        m_chosen.assign(pixels * 3, 0);
    if (dither == EncodeDither::Diffusion)
        m_errors.assign(size_t(width + 2) * 3 * 2, 0);
    const std::vector<VidColor>& colors = m_palette.Colors;

    for (uint32_t y = 0; y < picture.Height; ++y) {
        // Diffusion runs every other row backwards, so errors don't all drift one way.
        const bool backwards = dither == EncodeDither::Diffusion && (y & 1) != 0;
        int32_t* current = m_errors.empty() ? nullptr : m_errors.data() + (y & 1) * size_t(width + 2) * 3;
        int32_t* below = m_errors.empty() ? nullptr : m_errors.data() + ((y + 1) & 1) * size_t(width + 2) * 3;
        if (below != nullptr)
            std::fill(below, below + size_t(width + 2) * 3, 0);
        for (uint32_t n = 0; n < width; ++n) {
            const uint32_t x = backwards ? width - 1 - n : n;
            const size_t p = size_t(y) * width + x;
            const uint8_t* source = picture.Pixels.data() + p * 3;
            uint8_t* chosen = m_chosen.data() + p * 3;
            // A colour the palette holds exactly is never dithered: flat
            // areas, black bars and text stay clean. Nor is a pixel that
            // moves from one such colour to another held at its old index:
            // it comes back as it is. (A lossy video's noise that lands on a
            // palette colour by chance is held, as any other.)
            const int exact = ExactIndex(source);
            const bool near = hold && std::abs(source[0] - chosen[0]) <= kStillLevels
                && std::abs(source[1] - chosen[1]) <= kStillLevels && std::abs(source[2] - chosen[2]) <= kStillLevels;
            const bool still = near && (exact < 0 || ExactIndex(chosen) < 0);
            uint8_t value[3] = {source[0], source[1], source[2]};
            if (exact >= 0) {
            } else if (!still && dither == EncodeDither::Ordered) {
                const int offset = (kBayer[y & 7][x & 7] * 2 - 63) * m_spread / 128;
                for (int c = 0; c < 3; ++c)
                    value[c] = Clamp(source[c] + offset);
            } else if (!still && dither == EncodeDither::Diffusion) {
                for (int c = 0; c < 3; ++c)
                    value[c] = Clamp(source[c] + current[(x + 1) * 3 + c] / 16);
            }
            uint8_t index;
            if (still) {
                index = m_previous[p];
            } else if (exact >= 0) {
                index = uint8_t(exact);
                std::memcpy(chosen, source, 3);
            } else {
                index = Lookup(value);
                std::memcpy(chosen, source, 3);
            }
            indexes[p] = index;
            if (dither != EncodeDither::Diffusion)
                continue;
            // A held pixel passes on its own error only: what comes in from
            // moving neighbours must not pile up across a still area.
            const VidColor& shown = colors[index];
            const uint8_t* basis = still ? source : value;
            const int error[3] = {basis[0] - shown.Red, basis[1] - shown.Green, basis[2] - shown.Blue};
            const int ahead = backwards ? -1 : 1;
            for (int c = 0; c < 3; ++c) {
                const size_t at = (x + 1) * 3 + c;
                current[at + ahead * 3] += error[c] * 7;
                below[at - ahead * 3] += error[c] * 3;
                below[at] += error[c] * 5;
                below[at + ahead * 3] += error[c];
            }
        }
    }
    m_previous = indexes;
}

// Leaves m_previous and m_chosen alone, so it can be called between two Maps. `step` must be at
// least 1, or the loops would not advance.
double CColorMapper::Cost(const RgbPicture& picture, uint32_t step)
{
    uint64_t sum = 0, count = 0;
    for (uint32_t y = 0; y < picture.Height; y += step) {
        for (uint32_t x = 0; x < picture.Width; x += step) {
            const uint8_t* source = picture.Pixels.data() + (size_t(y) * picture.Width + x) * 3;
            const VidColor& c = m_palette.Colors[Lookup(source)];
            const int dr = source[0] - c.Red, dg = source[1] - c.Green, db = source[2] - c.Blue;
            sum += uint64_t(dr * dr + dg * dg + db * db);
            ++count;
        }
    }
    // Three channels per pixel: a picture off by 4 in each channel costs 16.
    return count == 0 ? 0.0 : double(sum) / double(count * 3);
}
