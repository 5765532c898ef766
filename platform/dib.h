#pragma once
// Device-independent bitmap structures with the field names and sizes of the
// classic DIB format, so that packed DIBs, BMP files and AVI stream formats
// come out byte for byte as other programs expect them.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr uint32_t BI_RGB = 0;

struct BITMAPINFOHEADER
{
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;  // negative: top-down rows
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD
{
    uint8_t rgbBlue;
    uint8_t rgbGreen;
    uint8_t rgbRed;
    uint8_t rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

constexpr uint8_t PC_NOCOLLAPSE = 0x04;

struct PALETTEENTRY
{
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

// A logical palette of 256 entries, handed out by value; the holder owns it.
struct LOGPALETTE
{
    uint16_t palVersion;
    uint16_t palNumEntries;
    PALETTEENTRY palPalEntry[256];
};

struct BITMAP
{
    int32_t bmType;
    int32_t bmWidth;
    int32_t bmHeight;
    int32_t bmWidthBytes;
    uint16_t bmPlanes;
    uint16_t bmBitsPixel;
    void* bmBits;
};

struct DIBSECTION
{
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    uint32_t dsBitfields[3];
    void* dshSection;
    uint32_t dsOffset;
};

// Bytes per row of a DIB: rows are padded to a multiple of 4 bytes.
constexpr uint32_t DibStride(uint32_t width, uint32_t bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// A BMP file holding a packed DIB (header, colour table, pixels): the 14-byte
// file header, then the DIB unchanged. Empty when `dib` is shorter than its
// header.
std::vector<uint8_t> BmpFileFromPackedDib(const std::vector<uint8_t>& dib);

// An uncompressed DIB header: biSize 40, one plane, BI_RGB, biSizeImage for
// the padded rows; the other fields 0. A negative height means top-down rows.
BITMAPINFOHEADER DibHeader(int32_t width, int32_t height, uint16_t bitsPerPixel);

// A bitmap object, as a bitmap handle points to one. GetObject fills `out`
// with at most `size` bytes of its description and returns how many it wrote:
// sizeof(DIBSECTION) for a DIB section, sizeof(BITMAP) for a plain bitmap.
class CGdiBitmap
{
public:
    virtual ~CGdiBitmap() = default;
    virtual int GetObject(int size, void* out) const = 0;
};
using HBITMAP = const CGdiBitmap*;

// GetObjectA on a bitmap handle: 0 for a null handle.
int GetObjectA(HBITMAP bitmap, int size, void* out);

// A DIB section: header plus pixel memory that the section owns, zeroed at
// creation. The colour table of 8-bit sections lives with their owner.
class CDibSection : public CGdiBitmap
{
public:
    // Null when the pixel memory cannot be had or the picture is too large.
    static std::unique_ptr<CDibSection> Create(const BITMAPINFOHEADER& header);
    ~CDibSection() override;

    int GetObject(int size, void* out) const override;
    const BITMAPINFOHEADER& Header() const { return m_header; }
    uint8_t* Bits() const { return m_bits; }
    uint32_t Stride() const { return m_stride; }

    // Largest pixel memory a section may have (256 MiB): real movies stay far
    // below it, and a forged header cannot make us zero gigabytes.
    static constexpr size_t kMaxBytes = size_t(1) << 28;

private:
    CDibSection() = default;
    BITMAPINFOHEADER m_header {};
    uint8_t* m_bits = nullptr;  // calloc'd, m_stride * rows bytes
    uint32_t m_stride = 0;
};

// A device-dependent bitmap: a bitmap that is not a DIB section.
class CDeviceBitmap : public CGdiBitmap
{
public:
    CDeviceBitmap(int32_t width, int32_t height) : m_width(width), m_height(height) { }
    int GetObject(int size, void* out) const override;

private:
    int32_t m_width;
    int32_t m_height;
};
