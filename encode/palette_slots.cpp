/*
 * Renumbers a picture's palette indexes so that its colours land on the slots the last written
 * frame used for the same pixels. Place builds the index-to-slot table for the first picture after
 * the table was cleared and reuses it until NewPalette or Written clears it again. Place and
 * Written both store the frame they handled as the one to compare with, so pictures must arrive in
 * playing order.
 */
#include "encode/palette_slots.h"

#include <algorithm>
#include <numeric>

namespace {

constexpr size_t kSlots = 256;

}  // namespace

// Three passes fill the table: by shared pixels, largest count first, then by equal colour, then
// by least use. No two colours get the same slot.
void CPaletteSlots::ChooseSlots(const VidPicture& own)
{
    const size_t colors = std::min(own.Palette.size(), kSlots);
    // At least one entry even for an empty palette, since an empty table means that slots are
    // still to be chosen.
    m_slots.assign(std::max<size_t>(colors, 1), 0);
    // There is no earlier frame of this size to compare with, so indexes stay as they are.
    if (m_lastPixels.size() != own.Pixels.size()) {
        std::iota(m_slots.begin(), m_slots.end(), uint8_t(0));
        return;
    }
    // How many pixels of each colour lie on each slot of the frame before.
    std::vector<uint32_t> shared(kSlots * kSlots, 0);
    // Colour 3 over slot 7 counts at 3 * 256 + 7 = 775, which the loop below splits back into 3
    // and 7.
    for (size_t p = 0; p < own.Pixels.size(); ++p)
        ++shared[size_t(own.Pixels[p]) * kSlots + m_lastPixels[p]];
    std::vector<uint32_t> pairs;  // colour << 8 | slot, of the pairs that share pixels
    for (uint32_t i = 0; i < shared.size(); ++i) {
        if (shared[i] != 0)
            pairs.push_back(i);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [&](uint32_t a, uint32_t b) { return shared[a] > shared[b]; });
    std::vector<bool> placed(kSlots, false), taken(kSlots, false);
    for (const uint32_t pair : pairs) {
        const uint32_t colour = pair / kSlots, slot = pair % kSlots;
        if (colour < colors && !placed[colour] && !taken[slot]) {
            m_slots[colour] = uint8_t(slot);
            placed[colour] = taken[slot] = true;
        }
    }
    // The rest keep a slot that holds their colour already, so that the
    // palette stays as it was where it can; others go to the slots the
    // frame before used least.
    for (size_t colour = 0; colour < colors; ++colour) {
        for (uint32_t slot = 0; !placed[colour] && slot < m_lastColors.size(); ++slot) {
            const VidColor& was = m_lastColors[slot];
            const VidColor& is = own.Palette[colour];
            if (!taken[slot] && was.Red == is.Red && was.Green == is.Green && was.Blue == is.Blue) {
                m_slots[colour] = uint8_t(slot);
                placed[colour] = taken[slot] = true;
            }
        }
    }
    std::vector<uint32_t> used(kSlots, 0);
    for (const uint8_t slot : m_lastPixels)
        ++used[slot];
    std::vector<uint32_t> free;
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        if (!taken[slot])
            free.push_back(slot);
    }
    std::stable_sort(free.begin(), free.end(), [&](uint32_t a, uint32_t b) { return used[a] < used[b]; });
    size_t next = 0;
    for (size_t colour = 0; colour < colors; ++colour) {
        // The free slots can't run out: placed colours and taken slots pair off, and there are at
        // most 256 colours.
        if (!placed[colour])
            m_slots[colour] = uint8_t(free[next++]);
    }
}

void CPaletteSlots::Place(const VidPicture& own, VidPicture& placed)
{
    if (m_slots.empty())
        ChooseSlots(own);
    placed.Width = own.Width;
    placed.Height = own.Height;
    placed.Pixels.resize(own.Pixels.size());
    for (size_t p = 0; p < own.Pixels.size(); ++p)
        placed.Pixels[p] = own.Pixels[p] < m_slots.size() ? m_slots[own.Pixels[p]] : own.Pixels[p];
    placed.Palette = m_lastColors;
    placed.Palette.resize(kSlots);
    for (size_t i = 0; i < m_slots.size() && i < own.Palette.size(); ++i)
        placed.Palette[m_slots[i]] = own.Palette[i];
    m_lastPixels = placed.Pixels;
    m_lastColors = placed.Palette;
}

void CPaletteSlots::Written(const VidPicture& picture)
{
    m_lastPixels = picture.Pixels;
    m_lastColors = picture.Palette;
    m_lastColors.resize(kSlots);
    m_slots.clear();
}
