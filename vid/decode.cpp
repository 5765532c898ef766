#include "vid/decode.h"

void DecodeFrame(const CVidFrameBlock& block, IPixelSink& sink)
{
    switch (VidBlockKind(block.Kind())) {
    case VidBlockKind::DeltaFrame:
        DecodeDeltaCodes(block, 0, sink);
        break;
    case VidBlockKind::DeltaFrameFromRow:
        DecodeDeltaCodes(block, block.StartRow(), sink);
        break;
    case VidBlockKind::RunFrame:
        DecodeRunCodes(block, sink);
        break;
    default:
        break;
    }
}

// Measuring already ended the codes at the first code that starts at or past
// the end of the picture, so no full-picture test is needed here.
void DecodeDeltaCodes(const CVidFrameBlock& block, uint16_t startRow, IPixelSink& sink)
{
    const uint32_t w = block.Width;
    const uint8_t* codes = block.Codes();
    uint32_t p = uint32_t(startRow) * w;
    uint32_t i = 0;
    while (i < block.CodeLength) {
        const uint8_t b = codes[i];
        if (b == 0)
            return;
        if (b >= 128) {
            p += b - 128u;
            i += 1;
        } else {
            sink.CopyRun(uint16_t(p % w), uint16_t(p / w), b, codes + i + 1);
            p += b;
            i += b + 1u;
        }
    }
}

void DecodeRunCodes(const CVidFrameBlock& block, IPixelSink& sink)
{
    const uint32_t w = block.Width;
    const uint32_t e = w * block.Height;
    const uint8_t* codes = block.Codes();
    uint32_t p = 0;
    uint32_t i = 0;
    if (block.CodeLength == 0)
        return;
    for (;;) {
        if (p >= e)
            return;
        const uint8_t b = codes[i];
        if (b >= 128) {
            const uint8_t n = uint8_t(b - 128);
            sink.FillRun(uint16_t(p % w), uint16_t(p / w), n, codes[i + 1]);
            p += n;
            i += 2;
        } else {
            sink.CopyRun(uint16_t(p % w), uint16_t(p / w), b, codes + i + 1);
            p += b;
            i += b + 1u;
        }
        if (i >= block.CodeLength)
            return;
    }
}

void DecodeEntry(const CMovieFrame& entry, IPixelSink& sink)
{
    if (entry.Palette != nullptr)
        sink.SetPalette(entry.Palette);
    if (entry.Block != nullptr)
        DecodeFrame(*entry.Block, sink);
}
