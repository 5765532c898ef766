#include "vid/decode.h"

#include <algorithm>

#include "vid/short_runs.h"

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

// A run that passes the end of its row goes on at column 0 of the next one,
// and stops at the end of the picture. `write(to, done, n)` writes n pixels.
template <typename Write>
inline void WriteAcrossRows(uint8_t* bits, size_t stride, uint32_t width, uint32_t height, uint32_t n,
                            uint32_t& x, uint32_t& y, size_t& row, Write write)
{
    uint32_t done = 0;
    while (done < n && y < height) {
        const uint32_t take = std::min(n - done, width - x);
        write(bits + row + x, done, take);
        done += take;
        x += take;
        if (x == width) {
            x = 0;
            ++y;
            row += stride;
        }
    }
}

// Both codings straight into the picture. Measuring already ended the codes
// where the run decoders stop (see DecodeDeltaCodes and DecodeRunCodes),
// and every code's bytes lie inside CodeLength, so the one test per code is
// whether its run stays in the row.
template <bool Run>
VidRowRange DecodeCodesInto(const uint8_t* codes, uint32_t length, uint32_t startRow, const VidPixels& picture)
{
    // Locals: a store through a uint8_t pointer may alias anything, which
    // would make the compiler reload the picture's fields after each run.
    const uint32_t width = picture.Width;
    const uint32_t height = picture.Height;
    uint8_t* const bits = picture.Bits;
    const size_t stride = picture.Stride;
    if (width == 0 || height == 0 || length == 0 || startRow >= height)
        return {};
    constexpr uint32_t kNone = UINT32_MAX;
    uint32_t first = Run ? startRow : kNone;   // run codes write from the first pixel on
    uint32_t end = 0;                          // delta codes: the row after the last literal's end
    uint32_t x = 0;
    uint32_t y = startRow;
    size_t row = size_t(y) * stride;   // an offset: skips may pass the end
    uint32_t i = 0;
    while (i < length) {
        const uint32_t b = codes[i];
        if (b >= 128) {
            const uint32_t n = b - 128;
            if constexpr (!Run) {   // a skip
                i += 1;
                x += n;
                while (x >= width) {
                    x -= width;
                    ++y;
                    row += stride;
                }
                continue;
            }
            const uint8_t value = codes[i + 1];
            i += 2;
            if (x + n <= width) [[likely]] {
                FillShort(bits + row + x, value, n);
                x += n;
            } else {
                WriteAcrossRows(bits, stride, width, height, n, x, y, row,
                                [value](uint8_t* to, uint32_t, uint32_t take) { FillShort(to, value, take); });
            }
        } else {
            if constexpr (!Run) {
                if (b == 0)
                    break;
                if (first == kNone)
                    first = y;
            }
            const uint32_t n = b;
            const uint8_t* source = codes + i + 1;
            i += n + 1;
            if (x + n <= width) [[likely]] {
                CopyShort(bits + row + x, source, n);
                x += n;
                if constexpr (!Run)
                    end = y + 1;
            } else {
                WriteAcrossRows(bits, stride, width, height, n, x, y, row,
                                [source](uint8_t* to, uint32_t done, uint32_t take) { CopyShort(to, source + done, take); });
                if constexpr (!Run)
                    end = x == 0 ? y : y + 1;
            }
        }
        if (x == width) {
            x = 0;
            ++y;
            row += stride;
        }
        if (Run && y >= height)
            break;
    }
    if constexpr (Run)
        end = std::min(height, x == 0 ? y : y + 1);
    if (first == kNone || first >= end)
        return {};
    return {first, end};
}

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

VidRowRange DecodeFrameInto(const CVidFrameBlock& block, const VidPixels& picture)
{
    if (picture.Bits == nullptr || picture.Width != block.Width || picture.Height != block.Height)
        return {};
    switch (VidBlockKind(block.Kind())) {
    case VidBlockKind::DeltaFrame:
        return DecodeCodesInto<false>(block.Codes(), block.CodeLength, 0, picture);
    case VidBlockKind::DeltaFrameFromRow:
        return DecodeCodesInto<false>(block.Codes(), block.CodeLength, block.StartRow(), picture);
    case VidBlockKind::RunFrame:
        return DecodeCodesInto<true>(block.Codes(), block.CodeLength, 0, picture);
    default:
        return {};
    }
}

void IPixelSink::TakeFrame(const CVidFrameBlock& block)
{
    DecodeFrame(block, *this);
}

void DecodeEntry(const CMovieFrame& entry, IPixelSink& sink)
{
    if (entry.Palette != nullptr)
        sink.SetPalette(entry.Palette);
    if (entry.Block != nullptr)
        sink.TakeFrame(*entry.Block);
}
