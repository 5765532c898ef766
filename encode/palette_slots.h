#pragma once
// Keeps colours in their palette slots from frame to frame. The mapper hands
// out pictures in a palette of its own order, which a new palette reorders
// at will; each new palette is laid onto the slots of the frame before, so
// that pixels keeping their colour keep their index (and a palette that
// animates keeps its pixels), and the delta codings stay small.
#include <cstdint>
#include <vector>

#include "vid/vid_writer.h"

class CPaletteSlots
{
public:
    // The mapper's palette changed: the next picture chooses its slots.
    void NewPalette() { m_slots.clear(); }
    // `own` in the mapper's indexes and palette into `placed`, the indexes
    // and the palette of 256 slots to write. Colours take the slots of the
    // pixels they cover most in the frame before; colours it had that are
    // gone stay in the slots nothing takes.
    void Place(const VidPicture& own, VidPicture& placed);
    // A picture written as it is (an indexed input): the next palette is laid onto it.
    void Written(const VidPicture& picture);

private:
    void ChooseSlots(const VidPicture& own);

    std::vector<uint8_t> m_slots;  // slot of each of the mapper's indexes; empty: to be chosen
    std::vector<uint8_t> m_lastPixels;  // the frame written last, in slots
    std::vector<VidColor> m_lastColors;  // its palette, 256 slots
};
