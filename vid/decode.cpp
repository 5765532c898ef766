#include "vid/decode.h"

#include <algorithm>
#include <cstring>

#include "platform/fast_paths.h"
#if QUENLO_DIRECT_DECODERS
#include "vid/decode_direct.h"
#endif

namespace {

// Position p as column and row (p mod width, p div width), advanced without
// a division per code: codes cover at most 127 pixels.
struct Cursor
{
    Cursor(uint32_t width, uint32_t row) : Width(width), Row(row) { }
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

// The reference path's picture in memory: the runs as the decoders give
// them, each going on at column 0 of the next row and cut at the picture's
// end, and the rows they wrote to.
class CPixelsSink final : public IPixelSink
{
public:
    explicit CPixelsSink(const VidPixels& picture) : m_picture(picture) { }
    void SetPalette(const CVidPaletteBlock*) override { }
    void SetPixel(uint16_t x, uint16_t y, uint8_t value) override { FillRun(x, y, 1, value); }
    void CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source) override
    {
        Write(x, y, count, [source](uint8_t* to, uint32_t done, uint32_t n) { std::memcpy(to, source + done, n); });
    }
    void FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value) override
    {
        Write(x, y, count, [value](uint8_t* to, uint32_t, uint32_t n) { std::memset(to, value, n); });
    }
    VidRowRange Rows() const { return m_rows; }

private:
    template <typename Put> void Write(uint32_t x, uint32_t y, uint32_t count, Put put)
    {
        uint32_t done = 0;
        while (done < count && y < m_picture.Height) {
            const uint32_t n = std::min(count - done, m_picture.Width - x);
            put(m_picture.Bits + size_t(y) * m_picture.Stride + x, done, n);
            if (m_rows.First >= m_rows.End)
                m_rows.First = y;
            m_rows.End = y + 1;
            done += n;
            x += n;
            if (x == m_picture.Width) {
                x = 0;
                ++y;
            }
        }
    }

    VidPixels m_picture;
    VidRowRange m_rows;
};

}  // namespace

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
        if (p.Row >= block.Height)  // position at or past width * height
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
#if QUENLO_DIRECT_DECODERS
    if (DirectDecodersOn())
        return DecodeFrameDirect(block, picture);
#endif
    CPixelsSink sink(picture);
    DecodeFrame(block, sink);
    return sink.Rows();
}

void IPixelSink::TakeFrame(const CVidFrameBlock& block) { DecodeFrame(block, *this); }

void DecodeEntry(const CMovieFrame& entry, IPixelSink& sink)
{
    if (entry.Palette != nullptr)
        sink.SetPalette(entry.Palette);
    if (entry.Block != nullptr)
        sink.TakeFrame(*entry.Block);
}
