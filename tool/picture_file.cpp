/*
 * Reads an indexed picture from a PNG or BMP file into a VidPicture: size, palette and one byte
 * per pixel, top row first. The whole file is loaded into memory, and its first bytes, not its
 * name, choose the decoder. PNG data goes through libpng, fed from that buffer by callbacks; BMP
 * rows are unpacked here by hand. Both decoders set size and palette before the pixels, so after a
 * failure the picture may be half filled and must not be used.
 */
#include "tool/picture_file.h"

#include <png.h>

#include <cstring>
#include <new>

#include "tool/files.h"
#include "tool/tool.h"

namespace {

// A longer side is no error here: both decoders still return true, with size and palette but empty
// Pixels.
constexpr uint32_t kMaxSide = 65535;

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// Refusal of a picture that is not indexed, with the way to make it so.
std::string NotIndexed(const std::string& path, const std::string& kind, const char* format)
{
    return Quoted(path) + " is " + kind + ", but frames must be indexed pictures of at most 256 colours. "
           "Convert it with a quantizer first, e.g. \"convert " + path + " -colors 256 " + format + "\".";
}

// Little-endian, from four readable bytes: 36 04 00 00 gives 0x436, or 1078. Widening each byte
// first keeps a high p[3] from being shifted into an int's sign bit.
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// libpng reports errors by longjmp; its message is kept for ours.
struct PngSource
{
    const std::vector<uint8_t>* Bytes;
    size_t Offset = 0;
    char Error[200] = "";
};

void ReadPngBytes(png_structp png, png_bytep data, size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    // Offset never passes the size, so this subtraction cannot wrap, whereas Offset + count could.
    if (count > source->Bytes->size() - source->Offset)
        png_error(png, "the file is cut short");
    std::memcpy(data, source->Bytes->data() + source->Offset, count);
    source->Offset += count;
}

// libpng must not get control back from its error handler, so this jumps to the setjmp in ReadPng.
// The message is copied first, cut to 199 characters.
void PngError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->Error, sizeof source->Error, "%s", message);
    png_longjmp(png, 1);
}

// An empty handler keeps libpng from printing warnings on standard error, as its default one does.
void PngWarning(png_structp, png_const_charp) {}

bool ReadPng(const std::string& path, const std::vector<uint8_t>& bytes, VidPicture& picture, std::string& error)
{
    PngSource source {&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngError, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "There is not enough memory to read " + Quoted(path) + ".";
        return false;
    }
    // Declared ahead of setjmp, so that an error jump does not leave its scope without running the
    // destructor.
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = Quoted(path) + " is not a readable PNG file: " + source.Error + ".";
        return false;
    }
    png_set_read_fn(png, &source, ReadPngBytes);
    png_read_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    if (colorType != PNG_COLOR_TYPE_PALETTE) {
        const std::string kind = colorType == PNG_COLOR_TYPE_GRAY ? "a greyscale PNG"
                               : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? "a greyscale PNG with alpha"
                               : colorType == PNG_COLOR_TYPE_RGB_ALPHA ? "a truecolour PNG with alpha"
                                                                        : "a truecolour PNG";
        png_destroy_read_struct(&png, &info, nullptr);
        error = NotIndexed(path, kind, "PNG8:frame-256.png");
        return false;
    }
    picture = {width, height, {}, {}};
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count) != 0) {
        for (int i = 0; i < count; ++i)
            picture.Palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
    }
    if (width <= kMaxSide && height <= kMaxSide) {
        // 1, 2 and 4-bit indexes become one byte each; transparency is not kept.
        png_set_packing(png);
        png_set_interlace_handling(png);
        // Both settings must come before this call, which applies them to the row layout; each row
        // then takes width bytes, as the row pointers below assume.
        png_read_update_info(png, info);
        // Sides of 65535 are allowed, so Pixels may need 4,294,836,225 bytes. Running out of
        // memory is caught here because the libpng structures have to be released by hand.
        try {
            picture.Pixels.resize(size_t(width) * height);
            rows.resize(height);
        } catch (const std::bad_alloc&) {
            png_destroy_read_struct(&png, &info, nullptr);
            error = path + ": a picture of " + std::to_string(width) + " x " + std::to_string(height)
                + " pixels is too large to read here.";
            return false;
        }
        for (uint32_t y = 0; y < height; ++y)
            rows[y] = picture.Pixels.data() + size_t(y) * width;
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// An uncompressed indexed BMP of 1, 4 or 8 bits: file header, info header
// (40, 108 or 124 bytes), colour table, rows padded to 4 bytes, bottom-up
// unless the height is negative.
bool ReadBmp(const std::string& path, const std::vector<uint8_t>& bytes, VidPicture& picture, std::string& error)
{
    const auto bad = [&](const char* why) {
        error = Quoted(path) + " is not a readable BMP file: " + why + ".";
        return false;
    };
    // The file header plus the smallest info header: enough for all the fixed fields read below.
    if (bytes.size() < 14 + 40)
        return bad("the file is cut short");
    const uint8_t* info = bytes.data() + 14;
    const uint32_t headerSize = U32(info);
    if (headerSize != 40 && headerSize != 108 && headerSize != 124)
        return bad("its header is of an unknown kind");
    if (bytes.size() < 14 + headerSize)
        return bad("the file is cut short");
    const int32_t width = int32_t(U32(info + 4));
    const int32_t height = int32_t(U32(info + 8));
    const uint16_t bits = ReadU16(info + 14);
    const uint32_t compression = U32(info + 16);
    if (bits != 1 && bits != 4 && bits != 8) {
        error = NotIndexed(path, "a " + std::to_string(bits) + "-bit BMP", "-type Palette BMP3:frame-256.bmp");
        return false;
    }
    if (compression != 0)
        return bad("it is compressed; only uncompressed BMP files can be read");
    // INT32_MIN has no positive counterpart, so negating it below would overflow.
    if (width < 0 || height == INT32_MIN)
        return bad("its size is not valid");
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    // A stored count of 0 means the full table, e.g. 16 colours at 4 bits.
    const uint32_t colors = U32(info + 32) != 0 ? U32(info + 32) : 1u << bits;
    // Summed in 64 bits, so that a huge colour count cannot wrap past the test. With a 40-byte
    // header and 256 colours the table ends at 14 + 40 + 1024 = 1078.
    const uint64_t tableEnd = 14ull + headerSize + 4ull * colors;
    const uint32_t pixelsAt = U32(bytes.data() + 10);
    if (tableEnd > bytes.size() || tableEnd > pixelsAt)
        return bad("its colour table is cut short");
    picture = {uint32_t(width), rows, {}, {}};
    for (uint32_t i = 0; i < colors; ++i) {
        const uint8_t* c = bytes.data() + 14 + headerSize + 4 * i;
        picture.Palette.push_back({c[2], c[1], c[0]});
    }
    if (picture.Width > kMaxSide || rows > kMaxSide)
        return true;
    // Rounded up to whole 32-bit words: 9 pixels of 4 bits are 36 bits, (36 + 31) / 32 = 2 words,
    // so 8 bytes.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    if (pixelsAt + stride * rows > bytes.size())
        return bad("its pixels are cut short");
    picture.Pixels.resize(size_t(width) * rows);
    const uint32_t perByte = 8 / bits;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (uint32_t y = 0; y < rows; ++y) {
        // Output goes top row first whatever the stored order: of 3 bottom-up rows, y = 0 takes
        // stored row 2.
        const uint8_t* row = bytes.data() + pixelsAt + stride * (height < 0 ? y : rows - 1 - y);
        uint8_t* out = picture.Pixels.data() + size_t(y) * uint32_t(width);
        for (uint32_t x = 0; x < uint32_t(width); ++x) {
            // At 4 bits, x = 0 gives shift 4 and x = 1 gives shift 0; at 8 bits the shift is
            // always 0.
            const uint32_t shift = 8 - bits * (x % perByte + 1);  // leftmost pixel in the high bits
            out[x] = uint8_t(row[x / perByte] >> shift) & mask;
        }
    }
    return true;
}

} // namespace

bool ReadIndexedPicture(const std::string& path, VidPicture& picture, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(path, bytes, error))
        return false;
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0)
        return ReadPng(path, bytes, picture, error);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return ReadBmp(path, bytes, picture, error);
    error = Quoted(path) + " is neither a PNG nor a BMP picture.";
    return false;
}
