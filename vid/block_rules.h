#pragma once
// The rules of the blocks: what each kind is, how long it is and when it is
// valid. Templates, so that the walk (vid_file.cpp) and the piece scan
// (piece_scan.cpp) each make blocks where they want them with the rules
// inlined into their loops.
#include <cstdint>

#include "vid/vid_file.h"

// MeasureRunCodes, also telling whether the codes write every pixel: they
// reach the picture's end from its first pixel.
inline uint32_t MeasureRun(uint16_t width, uint16_t startRow, uint16_t height, const uint8_t* codes, uint32_t available,
                           bool& paintsEveryPixel)
{
    uint32_t p = uint32_t(startRow) * width;
    const uint32_t e = uint32_t(width) * height;
    uint32_t i = 0;
    paintsEveryPixel = false;
    if (available == 0)
        return 0;
    for (;;) {
        if (p >= e) {
            paintsEveryPixel = startRow == 0;
            return i;
        }
        const uint8_t b = codes[i];
        if (b >= 128) {
            p += b - 128u;
            i += 2;
        } else {
            p += b;
            i += b + 1u;
        }
        if (i >= available) {
            paintsEveryPixel = startRow == 0 && p >= e;
            return i;
        }
    }
}

// Makes the block of kind bytes[0] with make.template operator()<T>(...),
// measures it (unless its length is `known`) and sets Valid; null for an
// unknown kind or without memory.
template <typename Make>
CVidBlock* BuildBlock(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height, Make&& make,
                      uint32_t known = 0)
{
    CVidBlock* block = nullptr;
    bool valid = false;
    switch (VidBlockKind(bytes[0])) {
    case VidBlockKind::DeltaFrame:
    case VidBlockKind::RunFrame: {
        auto* frame = make.template operator()<CVidFrameBlock>(bytes, width, height, uint16_t(3));
        if (frame != nullptr && remaining >= 3) {
            const uint32_t available = remaining - 3;
            if (known != 0) {
                frame->CodeLength = known - 3;
                // A piece finds only lengths that end before it does: the
                // codes of a run frame stopped there at the picture's end.
                frame->PaintsEveryPixel = IsKind(bytes[0], VidBlockKind::RunFrame);
            } else if (IsKind(bytes[0], VidBlockKind::DeltaFrame)) {
                frame->CodeLength = CVidFile::MeasureDeltaCodes(width, 0, height, bytes + 3, available);
            } else {
                frame->CodeLength = MeasureRun(width, 0, height, bytes + 3, available, frame->PaintsEveryPixel);
            }
            valid = frame->CodeLength <= available;
        }
        block = frame;
        break;
    }
    case VidBlockKind::DeltaFrameFromRow: {
        auto* frame = make.template operator()<CVidFrameBlock>(bytes, width, height, uint16_t(5));
        if (frame != nullptr && remaining >= 5) {
            const uint32_t available = remaining - 5;
            if (known != 0)
                frame->CodeLength = known - 5;
            else
                frame->CodeLength = CVidFile::MeasureDeltaCodes(width, frame->StartRow(), height, bytes + 5, available);
            valid = frame->CodeLength <= available;
        }
        block = frame;
        break;
    }
    case VidBlockKind::Palette:
        block = make.template operator()<CVidPaletteBlock>(bytes);
        valid = remaining >= 769;
        break;
    case VidBlockKind::End:
        block = make.template operator()<CVidEndBlock>(bytes);
        valid = remaining == 1 || remaining == 2;
        break;
    case VidBlockKind::Sound: {
        auto* sound = make.template operator()<CVidSoundBlock>(bytes);
        valid = sound != nullptr && remaining >= 6 && remaining >= sound->SampleCount() + 6u;
        block = sound;
        break;
    }
    case VidBlockKind::SoundCont: {
        auto* sound = make.template operator()<CVidSoundContBlock>(bytes);
        valid = sound != nullptr && remaining >= 3 && remaining >= sound->SampleCount() + 3u;
        block = sound;
        break;
    }
    default:
        return nullptr;
    }
    if (block != nullptr)
        block->Valid = valid ? 1 : 0;
    return block;
}
