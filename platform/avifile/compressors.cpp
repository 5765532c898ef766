#include "platform/avifile/compressors.h"

#include <csetjmp>
#include <new>
#include <vector>

#include <png.h>
#include <turbojpeg.h>

namespace {

constexpr FOURCC kMotionJpeg = MakeFourCC('M', 'J', 'P', 'G');
constexpr FOURCC kMotionPng = MakeFourCC('M', 'P', 'N', 'G');

const AviCompressorInfo kCompressors[] = {
    {"dib", comptypeDIB, "Full Frames (Uncompressed)", true, false},
    {"mjpeg", kMotionJpeg, "Motion JPEG", false, true},
    {"png", kMotionPng, "PNG (Lossless)", true, false},
};

// What every compressor here takes: 24-bit BI_RGB pictures, rows either
// way up, at most 65500 pixels each way (JPEG's limit).
class CPictureCompressor : public IAviCompressor
{
public:
    HRESULT Begin(const BITMAPINFOHEADER& input, BITMAPINFOHEADER& output) override
    {
        if (input.biBitCount != 24 || input.biCompression != BI_RGB || input.biPlanes != 1 || input.biWidth <= 0
            || input.biWidth > 65500 || input.biHeight == 0 || input.biHeight < -65500 || input.biHeight > 65500)
            return AVIERR_BADFORMAT;
        m_width = uint32_t(input.biWidth);
        m_rows = uint32_t(input.biHeight < 0 ? -input.biHeight : input.biHeight);
        m_bottomUp = input.biHeight > 0;
        m_stride = DibStride(m_width, 24);
        output = input;
        return Prepare(output);
    }

protected:
    // Sets the compressor's own fields of the output format.
    virtual HRESULT Prepare(BITMAPINFOHEADER& output) = 0;

    uint32_t m_width = 0;
    uint32_t m_rows = 0;
    uint32_t m_stride = 0;
    bool m_bottomUp = true;
};

class CDibCompressor final : public CPictureCompressor
{
public:
    HRESULT Compress(const uint8_t* picture, const uint8_t*& sample, uint32_t& sampleBytes) override
    {
        sample = picture;
        sampleBytes = m_stride * m_rows;
        return AVIERR_OK;
    }

private:
    HRESULT Prepare(BITMAPINFOHEADER&) override { return AVIERR_OK; }
};

// Motion JPEG with full-resolution colour (4:4:4). Movie pictures are pixel
// art: single-pixel details and hard edges between saturated colours, often
// coloured text. 4:2:0 would average the colour of every 2 x 2 block and
// bleed it across those edges; at 320 x 200 the bytes saved are few.
class CJpegCompressor final : public CPictureCompressor
{
public:
    explicit CJpegCompressor(uint32_t quality)
        // 0..10000 onto JPEG's 1..100; the platform default is 75.
        : m_quality(quality > 10000 ? 75 : int(1 + quality * 99 / 10000))
    {
    }
    ~CJpegCompressor() override
    {
        if (m_buffer != nullptr)
            tjFree(m_buffer);
        if (m_handle != nullptr)
            tjDestroy(m_handle);
    }

    HRESULT Compress(const uint8_t* picture, const uint8_t*& sample, uint32_t& sampleBytes) override
    {
        unsigned long bytes = m_capacity;
        const int flags = TJFLAG_NOREALLOC | (m_bottomUp ? TJFLAG_BOTTOMUP : 0);
        if (tjCompress2(m_handle, picture, int(m_width), int(m_stride), int(m_rows), TJPF_BGR, &m_buffer, &bytes,
                        TJSAMP_444, m_quality, flags)
            != 0)
            return AVIERR_CANTCOMPRESS;
        sample = m_buffer;
        sampleBytes = uint32_t(bytes);
        return AVIERR_OK;
    }

private:
    HRESULT Prepare(BITMAPINFOHEADER& output) override
    {
        if (m_handle == nullptr)
            m_handle = tjInitCompress();
        if (m_buffer != nullptr)
            tjFree(m_buffer);
        m_capacity = tjBufSize(int(m_width), int(m_rows), TJSAMP_444);
        m_buffer = m_capacity <= 0x7FFFFFFFul ? tjAlloc(int(m_capacity)) : nullptr;
        if (m_handle == nullptr || m_buffer == nullptr)
            return AVIERR_MEMORY;
        output.biCompression = kMotionJpeg;
        output.biHeight = int32_t(m_rows);  // JPEG rows always run top-down
        return AVIERR_OK;
    }

    int m_quality;
    tjhandle m_handle = nullptr;
    unsigned char* m_buffer = nullptr;  // tjAlloc'd, m_capacity bytes
    unsigned long m_capacity = 0;
};

// Lossless PNG, one complete PNG file per sample. A picture of at most 256
// colours (every picture of a movie) is written as palette indexes: a third
// of the bytes to compress, and a smaller file. Others go as 24-bit RGB.
class CPngCompressor final : public CPictureCompressor
{
public:
    explicit CPngCompressor(const PngSettings& settings) : m_settings(settings) { }

    HRESULT Compress(const uint8_t* picture, const uint8_t*& sample, uint32_t& sampleBytes) override
    {
        const bool indexed = m_settings.Palette && ToIndexes(picture);
        for (uint32_t y = 0; y < m_rows; ++y) {
            m_rowPointers[y] = indexed ? m_indexes.data() + size_t(y) * m_width
                                       : picture + size_t(m_bottomUp ? m_rows - 1 - y : y) * m_stride;
        }
        m_sample.clear();
        if (!Encode(indexed))
            return AVIERR_CANTCOMPRESS;
        sample = m_sample.data();
        sampleBytes = uint32_t(m_sample.size());
        return AVIERR_OK;
    }

private:
    HRESULT Prepare(BITMAPINFOHEADER& output) override
    {
        try {
            m_rowPointers.assign(m_rows, nullptr);
            if (m_settings.Palette)
                m_indexes.assign(size_t(m_width) * m_rows, 0);
            m_sample.reserve(size_t(m_stride) * m_rows / 4);
        } catch (const std::bad_alloc&) {
            return AVIERR_MEMORY;
        }
        output.biCompression = kMotionPng;
        output.biHeight = int32_t(m_rows);
        return AVIERR_OK;
    }

    // The picture as indexes into colours numbered in the order they first
    // appear (top row first); false when it has more than 256.
    bool ToIndexes(const uint8_t* picture)
    {
        // Open addressing over 24-bit colours; 0 marks a free place.
        constexpr uint32_t kPlaces = 1024;
        uint32_t keys[kPlaces] = {};
        uint8_t values[kPlaces];
        m_colours = 0;
        uint32_t last = 0;  // colour | 1 << 24 of the last pixel, 0 before the first
        uint8_t lastIndex = 0;
        for (uint32_t y = 0; y < m_rows; ++y) {
            const uint8_t* from = picture + size_t(m_bottomUp ? m_rows - 1 - y : y) * m_stride;
            uint8_t* to = m_indexes.data() + size_t(y) * m_width;
            for (uint32_t x = 0; x < m_width; ++x, from += 3) {
                const uint32_t key = (from[0] | from[1] << 8 | from[2] << 16) | 1u << 24;
                if (key != last) {
                    uint32_t place = (key * 2654435761u) >> 22;
                    while (keys[place] != 0 && keys[place] != key)
                        place = (place + 1) & (kPlaces - 1);
                    if (keys[place] == 0) {
                        if (m_colours == 256)
                            return false;
                        keys[place] = key;
                        values[place] = uint8_t(m_colours);
                        m_palette[m_colours] = {from[2], from[1], from[0]};
                        ++m_colours;
                    }
                    last = key;
                    lastIndex = values[place];
                }
                to[x] = lastIndex;
            }
        }
        return true;
    }

    static void Append(png_structp png, png_bytep data, size_t bytes)
    {
        auto* self = static_cast<CPngCompressor*>(png_get_io_ptr(png));
        try {
            self->m_sample.insert(self->m_sample.end(), data, data + bytes);
        } catch (const std::bad_alloc&) {
            png_error(png, "out of memory");
        }
    }
    static void NoFlush(png_structp) { }

    // libpng reports errors by longjmp: nothing here needs destroying but
    // the write structures themselves.
    bool Encode(bool indexed)
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png == nullptr)
            return false;
        png_infop info = png_create_info_struct(png);
        if (info == nullptr || setjmp(png_jmpbuf(png))) {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_set_write_fn(png, this, Append, NoFlush);
        png_set_IHDR(png, info, m_width, m_rows, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (indexed)
            png_set_PLTE(png, info, m_palette, int(m_colours));
        png_set_compression_level(png, m_settings.Level);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, m_settings.Filters);
        png_write_info(png, info);
        if (!indexed)
            png_set_bgr(png);
        png_write_image(png, const_cast<png_bytepp>(m_rowPointers.data()));
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return true;
    }

    PngSettings m_settings;
    std::vector<const uint8_t*> m_rowPointers;  // top row first
    std::vector<uint8_t> m_indexes;  // the picture as palette indexes, top row first
    png_color m_palette[256] {};
    uint32_t m_colours = 0;
    std::vector<uint8_t> m_sample;
};

}  // namespace

std::span<const AviCompressorInfo> AviCompressors() { return kCompressors; }

const AviCompressorInfo* FindAviCompressor(FOURCC handler)
{
    for (const AviCompressorInfo& info : kCompressors) {
        if (info.Handler == handler)
            return &info;
    }
    return nullptr;
}

std::unique_ptr<IAviCompressor> MakeAviCompressor(FOURCC handler, uint32_t quality)
{
    switch (handler) {
    case comptypeDIB:
        return std::unique_ptr<IAviCompressor>(new (std::nothrow) CDibCompressor);
    case kMotionJpeg:
        return std::unique_ptr<IAviCompressor>(new (std::nothrow) CJpegCompressor(quality));
    case kMotionPng:
        return MakePngCompressor(PngSettings {});
    default:
        return nullptr;
    }
}

std::unique_ptr<IAviCompressor> MakePngCompressor(const PngSettings& settings)
{
    return std::unique_ptr<IAviCompressor>(new (std::nothrow) CPngCompressor(settings));
}
