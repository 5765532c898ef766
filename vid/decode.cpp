#include "vid/decode.h"

namespace {

// Position p as column and row (p mod width, p div width), advanced without
// a division per code: codes cover at most 127 pixels.
struct Cursor
{
    Cursor(uint32_t width, uint32_t row) : Width(width), Row(row) {}
    void Advance(uint32_t n)
    {
        Column += n;
        while (Column >= Width) {
            Column -= Width;
            ++Row;
        }
    }
    uint32_t Width;
    uint32_t Column = 0;
    uint32_t Row;
};

} // namespace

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
    const uint8_t* codes = block.Codes();
    Cursor p(block.Width, startRow);
    uint32_t i = 0;
    while (i < block.CodeLength) {
        const uint8_t b = codes[i];
        if (b == 0)
            return;
        if (b >= 128) {
            p.Advance(b - 128u);
            i += 1;
        } else {
            sink.CopyRun(uint16_t(p.Column), uint16_t(p.Row), b, codes + i + 1);
            p.Advance(b);
            i += b + 1u;
        }
    }
}

void DecodeRunCodes(const CVidFrameBlock& block, IPixelSink& sink)
{
    const uint8_t* codes = block.Codes();
    Cursor p(block.Width, 0);
    uint32_t i = 0;
    if (block.CodeLength == 0)
        return;
    for (;;) {
        if (p.Row >= block.Height)   // position at or past width * height
            return;
        const uint8_t b = codes[i];
        if (b >= 128) {
            const uint8_t n = uint8_t(b - 128);
            sink.FillRun(uint16_t(p.Column), uint16_t(p.Row), n, codes[i + 1]);
            p.Advance(n);
            i += 2;
        } else {
            sink.CopyRun(uint16_t(p.Column), uint16_t(p.Row), b, codes + i + 1);
            p.Advance(b);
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
