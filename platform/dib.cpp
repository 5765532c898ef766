/*
 * Builds BMP files and headers from DIB sizes, and holds the pixel memory of sections. Rows are
 * padded by DibStride throughout, so headers, sections and descriptions agree on the stride.
 * Sections come only from Create, which checks the header before allocating; the finished object
 * then frees the memory. Both GetObject methods fill a whole structure locally, then copy out as
 * much as the caller's size allows.
 */
#include "platform/dib.h"

#include <cstdlib>
#include <cstring>

std::vector<uint8_t> BmpFileFromPackedDib(const std::vector<uint8_t>& dib)
{
    BITMAPINFOHEADER header;
    if (dib.size() < sizeof header)
        return {};
    std::memcpy(&header, dib.data(), sizeof header);
    uint32_t colours = header.biClrUsed;
    // Zero stands for a full table at palette depths: 8 bits give 256 entries, while deeper
    // pictures get none.
    if (colours == 0 && header.biBitCount <= 8)
        colours = 1u << header.biBitCount;
    const uint32_t bitsOffset = 14 + header.biSize + colours * uint32_t(sizeof(RGBQUAD));
    const uint32_t fileSize = uint32_t(14 + dib.size());
    std::vector<uint8_t> file = {'B', 'M'};
    // Shifts write each value low byte first on any host. With a 40-byte header and 256 colours,
    // bitsOffset is 14 + 40 + 1024 = 1078.
    for (uint32_t value : {fileSize, 0u, bitsOffset}) {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(uint8_t(value >> shift));
    }
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

int GetObjectA(HBITMAP bitmap, int size, void* out) { return bitmap != nullptr ? bitmap->GetObject(size, out) : 0; }

BITMAPINFOHEADER DibHeader(int32_t width, int32_t height, uint16_t bitsPerPixel)
{
    BITMAPINFOHEADER header {};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bitsPerPixel;
    header.biCompression = BI_RGB;
    // Widened before negating, since -INT32_MIN doesn't fit in 32 bits.
    const uint32_t rows = uint32_t(height < 0 ? -int64_t(height) : height);
    header.biSizeImage = DibStride(uint32_t(width), bitsPerPixel) * rows;
    return header;
}

std::unique_ptr<CDibSection> CDibSection::Create(const BITMAPINFOHEADER& header)
{
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biPlanes != 1)
        return nullptr;
    const uint64_t rows = header.biHeight < 0 ? -int64_t(header.biHeight) : header.biHeight;
    const uint32_t stride = DibStride(uint32_t(header.biWidth), header.biBitCount);
    const uint64_t bytes = uint64_t(stride) * rows;
    if (bytes == 0 || bytes > kMaxBytes)
        return nullptr;
    // calloc: fresh sections read as 0, and untouched pages cost nothing.
    auto* bits = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
    if (bits == nullptr)
        return nullptr;
    // The section doesn't own the memory until m_bits is set, so a failure here must free it by
    // hand.
    std::unique_ptr<CDibSection> section(new (std::nothrow) CDibSection);
    if (!section) {
        std::free(bits);
        return nullptr;
    }
    section->m_header = header;
    section->m_bits = bits;
    section->m_stride = stride;
    return section;
}

CDibSection::~CDibSection() { std::free(m_bits); }

int CDibSection::GetObject(int size, void* out) const
{
    DIBSECTION ds {};
    ds.dsBm.bmType = 0;
    ds.dsBm.bmWidth = m_header.biWidth;
    // Can't overflow: Create's kMaxBytes limit already turned away a height of INT32_MIN.
    ds.dsBm.bmHeight = m_header.biHeight < 0 ? -m_header.biHeight : m_header.biHeight;
    ds.dsBm.bmWidthBytes = int32_t(m_stride);
    ds.dsBm.bmPlanes = 1;
    ds.dsBm.bmBitsPixel = m_header.biBitCount;
    ds.dsBm.bmBits = m_bits;
    ds.dsBmih = m_header;
    const int full = int(sizeof(DIBSECTION));
    // Clamped to 0..sizeof(DIBSECTION): asking for sizeof(BITMAP) bytes yields just the leading
    // dsBm. A null `out` gets the full size instead.
    const int written = size < full ? (size > 0 ? size : 0) : full;
    if (out != nullptr && written > 0)
        std::memcpy(out, &ds, size_t(written));
    return out != nullptr ? written : full;
}

int CDeviceBitmap::GetObject(int size, void* out) const
{
    BITMAP bm {};
    bm.bmWidth = m_width;
    bm.bmHeight = m_height;
    bm.bmWidthBytes = int32_t(DibStride(uint32_t(m_width), 32));
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 32;
    const int full = int(sizeof(BITMAP));
    const int written = size < full ? (size > 0 ? size : 0) : full;
    if (out != nullptr && written > 0)
        std::memcpy(out, &bm, size_t(written));
    return out != nullptr ? written : full;
}
