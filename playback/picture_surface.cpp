/*
 * Keeps an 8-bit picture in a DIB section and records which rows its writes touch. Create empties
 * the picture and drops the palette, so a SetPalette has to follow before pixels are accepted.
 * Runs then go through WriteRun, while a whole frame of the picture's own size is decoded straight
 * into the bits. Both paths widen one changed-row range, which TakeChangedRows hands over and
 * clears.
 */
#include "playback/picture_surface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vid/decode.h"
#include "vid/load_messages.h"
#include "vid/movie.h"
#include "vid/short_runs.h"
#include "vid/vid_blocks.h"

CPictureSurface::CPictureSurface(uint16_t width, uint16_t height)
    : m_width(width), m_height(height), m_colorTable(new (std::nothrow) RGBQUAD[256]())
{
}

CPictureSurface::~CPictureSurface() { delete[] m_colorTable; }

uint32_t CPictureSurface::Stride() const { return DibStride(m_width, 8); }

void CPictureSurface::Create(uint16_t width, uint16_t height)
{
    m_memoryDC = true;
    m_bitmap.reset();
    m_bits = nullptr;
    m_paletteBlock = nullptr;
    m_width = width;
    m_height = height;
    std::memset(m_sectionColors, 0, sizeof m_sectionColors);
    m_changedRows = {0, height};

    // The negative height makes the section top-down, so row y starts at y * Stride(). If this
    // fails, m_bits stays null and the write paths return early.
    m_bitmap = CDibSection::Create(DibHeader(width, -int32_t(height), 8));
    if (m_bitmap)
        m_bits = m_bitmap->Bits();
}

bool CPictureSurface::CanHold(uint16_t width, uint16_t height)
{
    return uint64_t(DibStride(width, 8)) * height <= CDibSection::kMaxBytes;
}

std::string RefuseOversizedMovie(CVidMovie& movie, std::string_view name)
{
    // Read before Reset, because the message still needs the size.
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    if (CPictureSurface::CanHold(width, height))
        return {};
    movie.Reset();
    return LoadFailureMessage({VidLoadStatus::OpenFailed, 0, 0}, name) + " " + PictureTooLargeMessage(width, height);
}

void CPictureSurface::SetPalette(const CVidPaletteBlock* palette)
{
    if (m_colorTable == nullptr || palette == nullptr || !m_memoryDC)
        return;
    m_paletteBlock = palette;
    // Colours start at byte 1 as red, green, blue triples: entry 2 is read from bytes 7, 8 and 9.
    const uint8_t* bytes = palette->Bytes;
    for (int i = 0; i < 256; ++i) {
        // Shifted in 8 bits: intensity 63 becomes 252, higher bits are lost.
        m_colorTable[i].rgbBlue = uint8_t(bytes[3 * i + 3] << 2);
        m_colorTable[i].rgbGreen = uint8_t(bytes[3 * i + 2] << 2);
        m_colorTable[i].rgbRed = uint8_t(bytes[3 * i + 1] << 2);
        m_colorTable[i].rgbReserved = 0;
    }
    std::memcpy(m_sectionColors, m_colorTable, sizeof m_sectionColors);
    m_changedRows = {0, m_height};
}


// Calls write(to, done, n) once per row piece, where done counts the pixels already written and so
// is the offset into a source. Rows are written separately because the stride can be wider than
// the picture.
template <typename Write> void CPictureSurface::WriteRun(uint16_t x, uint16_t y, uint32_t count, Write write)
{
    if (m_paletteBlock == nullptr || m_bits == nullptr || count == 0 || m_width == 0)
        return;
    if (x + count <= m_width && y < m_height) {  // the common case: one row
        write(m_bits + size_t(y) * Stride() + x, 0, count);
        MarkChanged(y, y + 1u);
        return;
    }
    // A run that passes the end of a row goes on at column 0 of the next one.
    uint64_t column = x;
    uint64_t row = y;
    if (column >= m_width) {  // only a caller's odd x lands here
        // In a picture 10 wide, x = 23 and y = 1 become row 3, column 3.
        row += column / m_width;
        column %= m_width;
    }
    if (row >= m_height)
        return;
    // Clips the run at the last pixel. In a 10 x 4 picture, 15 pixels from (8, 2) leave 2 * 10 - 8
    // = 12, written as 2 on row 2 and 10 on row 3.
    const uint64_t untilEnd = (m_height - row) * m_width - column;
    uint32_t left = uint32_t(std::min<uint64_t>(count, untilEnd));
    const uint32_t stride = Stride();
    const uint64_t firstRow = row;
    uint32_t done = 0;
    while (left != 0) {
        const uint32_t take = std::min(left, uint32_t(m_width - column));
        write(m_bits + row * stride + column, done, take);
        done += take;
        left -= take;
        column = 0;
        ++row;
    }
    MarkChanged(uint32_t(firstRow), uint32_t(row));
}

// The result is one span, so rows between two separate changes count too: 2 to 3 joined with 9 to
// 10 gives 2 to 10.
void CPictureSurface::MarkChanged(uint32_t first, uint32_t end) { m_changedRows = m_changedRows.With({first, end}); }

CPictureSurface::RowRange CPictureSurface::TakeChangedRows()
{
    const RowRange changed = m_changedRows;
    m_changedRows = {0, 0};
    return changed;
}

void CPictureSurface::SetPixel(uint16_t x, uint16_t y, uint8_t value) { FillRun(x, y, 1, value); }

void CPictureSurface::CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source)
{
    // Adding done makes the source carry on across a row break instead of starting over.
    WriteRun(x, y, count, [source](uint8_t* to, uint32_t done, uint32_t n) { CopyShort(to, source + done, n); });
}

void CPictureSurface::FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value)
{
    WriteRun(x, y, count, [value](uint8_t* to, uint32_t, uint32_t n) { FillShort(to, value, n); });
}

void CPictureSurface::TakeFrame(const CVidFrameBlock& block)
{
    // Repeats WriteRun's check, since the direct decode below bypasses it.
    if (m_paletteBlock == nullptr || m_bits == nullptr)
        return;
    if (block.Width != m_width || block.Height != m_height) {
        IPixelSink::TakeFrame(block);  // runs, clipped to this picture
        return;
    }
    const VidRowRange rows = DecodeFrameInto(block, {m_bits, Stride(), m_width, m_height});
    if (rows.First < rows.End)
        MarkChanged(rows.First, rows.End);
}

LOGPALETTE CPictureSurface::CreateLogicalPalette() const
{
    LOGPALETTE palette {};
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = m_colorTable != nullptr ? m_colorTable[i] : m_sectionColors[i];
        palette.palPalEntry[i] = {c.rgbRed, c.rgbGreen, c.rgbBlue, PC_NOCOLLAPSE};
    }
    return palette;
}

std::vector<uint8_t> CPictureSurface::CopyOutDib() const
{
    if (!m_bitmap)
        return {};
    const uint32_t stride = Stride();
    const size_t rowsBytes = size_t(stride) * m_height;
    std::vector<uint8_t> dib;
    try {
        // 1064 is the 40-byte header plus 256 colours of 4 bytes each.
        dib.assign(1064 + rowsBytes, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // A positive height means bottom-up rows, so the loop below reverses them: with 200 rows, row
    // 0 lands in place 199.
    BITMAPINFOHEADER header = DibHeader(m_width, m_height, 8);
    header.biSizeImage = 0;  // optional for uncompressed pictures, and 0 in the clipboard's copy
    std::memcpy(dib.data(), &header, sizeof header);
    std::memcpy(dib.data() + 40, m_sectionColors, sizeof m_sectionColors);
    uint8_t* rows = dib.data() + 1064;
    for (uint32_t y = 0; y < m_height; ++y)
        std::memcpy(rows + size_t(m_height - 1 - y) * stride, m_bits + size_t(y) * stride, stride);
    return dib;
}
