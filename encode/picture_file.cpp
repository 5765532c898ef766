/*
 * Turns the bytes of a picture file into indexed or 8-bit RGB pictures. ReadPictures loads the
 * file, picks a decoder by the leading bytes and hands over to libpng, libjpeg-turbo, the BMP code
 * here or MagickCore; ReadPicture keeps the first result. Sides and pixel counts are checked
 * before room is made for pixels, and a refusal is false with a message in error. The PNG and BMP
 * code keeps the palette and indexes of indexed files; the rest comes out as RGB. An indexed file
 * with a side above 65535 succeeds with its size and palette but no pixels, so callers must allow
 * for that.
 */
#include "encode/picture_file.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <new>

#include "encode/magick.h"
#include "encode/frame_times.h"
#include "platform/input_file.h"

namespace {

constexpr uint32_t kMaxSide = 65535;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Reads four little-endian bytes one at a time, so p needs no alignment and the host's byte order
// doesn't matter. The caller makes sure that four bytes are there. The bytes 36 00 00 00 (hex)
// give 54.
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
    // Offset moves only by counts that passed this test, so it stays within the size and the
    // subtraction can't wrap. png_error doesn't return, so the copy is not reached when bytes are
    // missing.
    if (count > source->Bytes->size() - source->Offset)
        png_error(png, "the file is cut short");
    std::memcpy(data, source->Bytes->data() + source->Offset, count);
    source->Offset += count;
}

// libpng requires that its error handler doesn't return. The message is copied first, cut to 199
// characters if longer, and ReadPng takes it from the PngSource after the jump.
void PngError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->Error, sizeof source->Error, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) { }

std::string TooLarge(const std::string& path, uint64_t width, uint64_t height)
{
    return path + ": a picture of " + std::to_string(width) + " x " + std::to_string(height)
        + " pixels is too large to read here.";
}

// A picture within the sides a .vid picture can have but of more pixels
// than are read here: refused at once.
bool TooManyPixels(const std::string& path, uint64_t width, uint64_t height, uint64_t maxPixels, std::string& error)
{
    // Sides above 65535 give false here, which leaves the decision to the caller: Oversized
    // refuses them, while the indexed readers return the size without pixels.
    if (width <= kMaxSide && height <= kMaxSide && width * height > maxPixels) {
        error =
            TooLarge(path, width, height) + " Pictures of up to " + std::to_string(maxPixels) + " pixels can be read.";
        return true;
    }
    return false;
}

// Truecolour pictures are scaled before they are coded, but not from sides
// a .vid picture can't have.
bool Oversized(const std::string& path, uint64_t width, uint64_t height, uint64_t maxPixels, std::string& error)
{
    if (TooManyPixels(path, width, height, maxPixels, error))
        return true;
    if (width != 0 && height != 0 && width <= kMaxSide && height <= kMaxSide)
        return false;
    error = Quoted(path) + " is " + std::to_string(width) + " x " + std::to_string(height)
        + " pixels; pictures of 1 to 65535 pixels wide and high can be read.";
    return true;
}

// Greyscale and truecolour PNG, with or without alpha, at any depth, as 8-bit
// RGB; transparent parts are shown over black. libpng may end this by
// longjmp to the caller's setjmp, so the caller owns the buffers.
void ReadTruecolourPng(png_structp png, png_infop info, std::vector<png_bytep>& rows, std::vector<uint8_t>& rgba,
                       RgbPicture& picture)
{
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    // These requests bring the different kinds of PNG to one layout of four bytes per pixel: red,
    // green, blue, alpha. Low depths and transparency entries are expanded, 16-bit samples scaled
    // to 8, grey copied to three channels, and an alpha of 255 added where there is none. They
    // take effect at png_read_update_info, which must come before the rows are read.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rgba.resize(size_t(width) * height * 4);
    rows.resize(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = rgba.data() + size_t(y) * width * 4;
    png_read_image(png, rows.data());
    picture.Width = width;
    picture.Height = height;
    picture.Pixels.resize(size_t(width) * height * 3);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i) {
        const uint32_t alpha = rgba[i * 4 + 3];
        // Showing a pixel over black multiplies it by alpha / 255; the 127 rounds to the nearest.
        // A value of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
        for (int c = 0; c < 3; ++c)
            picture.Pixels[i * 3 + c] = uint8_t((rgba[i * 4 + c] * alpha + 127) / 255);
    }
}

bool ReadPng(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t maxPixels, InputPicture& picture,
             std::string& error)
{
    PngSource source {&bytes};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, PngError, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "There is not enough memory to read " + Quoted(path) + ".";
        return false;
    }
    // Declared before setjmp, so that a longjmp out of libpng lands with both vectors still alive
    // and they are freed on return. Declared inside the calls below, they could be jumped over
    // without their destructors running.
    std::vector<png_bytep> rows;
    std::vector<uint8_t> rgba;
    // setjmp returns 0 at first; a libpng error further down comes back here with 1, after
    // PngError has stored its message in source.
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
        bool read = !Oversized(path, width, height, maxPixels, error);
        try {
            if (read)
                ReadTruecolourPng(png, info, rows, rgba, picture.Rgb);
        } catch (const std::bad_alloc&) {
            error = TooLarge(path, width, height);
            read = false;
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return read;
    }
    picture.Indexed = true;
    VidPicture& indexed = picture.Index;
    // Size and palette are set before the limits are tested, so that a picture with a side above
    // 65535 can be returned with them alone.
    indexed = {width, height, {}, {}};
    png_colorp colors = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &colors, &count) != 0) {
        for (int i = 0; i < count; ++i)
            indexed.Palette.push_back({colors[i].red, colors[i].green, colors[i].blue});
    }
    if (TooManyPixels(path, width, height, maxPixels, error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (width <= kMaxSide && height <= kMaxSide) {
        // 1, 2 and 4-bit indexes become one byte each; transparency is not kept.
        png_set_packing(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        try {
            indexed.Pixels.resize(size_t(width) * height);
            rows.resize(height);
        } catch (const std::bad_alloc&) {
            png_destroy_read_struct(&png, &info, nullptr);
            error = TooLarge(path, width, height);
            return false;
        }
        for (uint32_t y = 0; y < height; ++y)
            rows[y] = indexed.Pixels.data() + size_t(y) * width;
        png_read_image(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// A BMP of 24 bits, or of 32 bits with or without bit fields (the masks
// follow a 40-byte header, or stand in a larger one).
bool ReadTruecolourBmp(const std::string& path, const std::vector<uint8_t>& bytes, uint32_t headerSize,
                       uint64_t maxPixels, RgbPicture& picture, std::string& error)
{
    const auto bad = [&](const char* why) {
        error = Quoted(path) + " is not a readable BMP file: " + why + ".";
        return false;
    };
    const uint8_t* info = bytes.data() + 14;
    const int32_t width = int32_t(U32(info + 4));
    const int32_t height = int32_t(U32(info + 8));
    const uint16_t bits = ReadU16(info + 14);
    const uint32_t compression = U32(info + 16);
    uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    if (compression == 3 && bits == 32) {
        // For the header sizes ReadBmp lets through (40, 108 and 124) both cases lead to offset
        // 54: right after a short header, or at the mask fields inside a longer one.
        const uint64_t at = 14ull + (headerSize >= 52 ? 40 : headerSize);
        if (at + 12 > bytes.size())
            return bad("its colour masks are cut short");
        for (int c = 0; c < 3; ++c)
            masks[c] = U32(bytes.data() + at + 4 * c);
    } else if (compression != 0) {
        return bad("it is compressed; only uncompressed BMP files can be read");
    }
    // INT32_MIN has no positive counterpart, so -height below would overflow. Other negative
    // heights are valid and mean that rows are stored from the top.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return bad("its size is not valid");
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    if (Oversized(path, uint32_t(width), rows, maxPixels, error))
        return false;
    // An empty mask would make __builtin_ctz undefined and top 0, which is divided by further
    // down.
    for (uint32_t mask : masks) {
        if (mask == 0)
            return bad("a colour mask is empty");
    }
    // Rows are padded to a multiple of 4 bytes. Five pixels of 24 bits are 120 bits: (120 + 31) /
    // 32 = 4 words, so 16 bytes, the last of them padding.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint32_t pixelsAt = U32(bytes.data() + 10);
    // The sum is formed in 64 bits and can't wrap, so the whole pixel area is known to lie in the
    // file before a row is read.
    if (pixelsAt + stride * rows > bytes.size())
        return bad("its pixels are cut short");
    try {
        picture.Pixels.resize(size_t(width) * rows * 3);
    } catch (const std::bad_alloc&) {
        error = TooLarge(path, uint32_t(width), rows);
        return false;
    }
    picture.Width = uint32_t(width);
    picture.Height = rows;
    // A mask may be up to 32 bits wide: scaled in 64 bits.
    int shift[3];
    uint64_t top[3];
    for (int c = 0; c < 3; ++c) {
        // shift brings a channel down to bit 0, and top is its largest value there. A 10-bit mask
        // of 0x3FF00000 gives shift 20 and top 1023.
        shift[c] = __builtin_ctz(masks[c]);
        top[c] = masks[c] >> shift[c];
    }
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row = bytes.data() + pixelsAt + stride * (height < 0 ? y : rows - 1 - y);
        uint8_t* out = picture.Pixels.data() + size_t(y) * uint32_t(width) * 3;
        for (uint32_t x = 0; x < uint32_t(width); ++x, out += 3) {
            if (bits == 24) {
                out[0] = row[x * 3 + 2];
                out[1] = row[x * 3 + 1];
                out[2] = row[x * 3];
                continue;
            }
            const uint32_t value = U32(row + x * 4);
            // Scales 0..top to 0..255, rounded to the nearest. With top 1023, a value of 512 gives
            // (130560 + 511) / 1023 = 128. Bits outside the three masks, such as alpha, are
            // ignored.
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t((((value & masks[c]) >> shift[c]) * uint64_t(255) + top[c] / 2) / top[c]);
        }
    }
    return true;
}

constexpr uint32_t kBmpRle8 = 1;
constexpr uint32_t kBmpRle4 = 2;

// RLE8 and RLE4 pixels: pairs of a count and a value (4 bits: two values
// that alternate), or after a 0 the end of a row (0), of the picture (1), a
// move right and up (2, then dx, dy), or that many literal values padded to
// 16 bits. Rows count from the bottom unless `topDown`; pixels nothing sets
// keep index 0, and nothing is written outside the picture.
void DecodeBmpRunLength(const uint8_t* codes, size_t size, uint16_t bits, bool topDown, VidPicture& picture)
{
    const uint32_t width = picture.Width;
    const uint32_t rows = picture.Height;
    uint32_t x = 0;
    uint32_t y = 0;  // from the bottom, as stored
    // x moves on even when the pixel falls outside, so the position still follows the codes while
    // the write is dropped.
    const auto put = [&](uint8_t value) {
        if (x < width && y < rows)
            picture.Pixels[size_t(topDown ? y : rows - 1 - y) * width + x] = value;
        ++x;
    };
    // 4-bit values start with the high half: a count of 3 with the byte 0x12 writes 1, 2, 1.
    const auto nibble = [bits](uint8_t byte, uint32_t i) {
        return bits == 8 ? byte : uint8_t(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
    };
    size_t at = 0;
    // A code takes two bytes, so a lone byte at the end is ignored. Moving past the last row ends
    // the picture even without an end code.
    while (at + 1 < size && y < rows) {
        const uint8_t count = codes[at];
        const uint8_t value = codes[at + 1];
        at += 2;
        if (count != 0) {
            for (uint32_t i = 0; i < count && x < width; ++i)
                put(nibble(value, i));
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (at + 1 >= size)
                return;
            x += codes[at];
            y += codes[at + 1];
            at += 2;
        } else {
            // Two 4-bit literals share a byte: five of them take 3 bytes and, padded to 16 bits,
            // move the position on by 4. The loop tests against size, so a cut file yields the
            // literals it still has; the position may then pass size, which ends the outer loop.
            const size_t bytes = bits == 8 ? value : (size_t(value) + 1) / 2;
            for (uint32_t i = 0; i < value && at + (bits == 8 ? i : i / 2) < size; ++i)
                put(nibble(codes[at + (bits == 8 ? i : i / 2)], i));
            at += (bytes + 1) & ~size_t(1);
        }
    }
}

// An uncompressed indexed BMP of 1, 4 or 8 bits: file header, info header
// (40, 108 or 124 bytes), colour table, rows padded to 4 bytes, bottom-up
// unless the height is negative.
bool ReadBmp(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t maxPixels, InputPicture& input,
             std::string& error)
{
    const auto bad = [&](const char* why) {
        error = Quoted(path) + " is not a readable BMP file: " + why + ".";
        return false;
    };
    // 54 bytes cover the file header and the shortest info header, so the fixed fields up to the
    // colour count can be read without further tests.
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
    if (bits == 24 || bits == 32)
        return ReadTruecolourBmp(path, bytes, headerSize, maxPixels, input.Rgb, error);
    if (bits != 1 && bits != 4 && bits != 8)
        return bad(
            ("it has " + std::to_string(bits) + " bits per pixel; BMP files of 1, 4, 8, 24 or 32 bits can be read")
                .c_str());
    input.Indexed = true;
    VidPicture& picture = input.Index;
    const bool runLength = (compression == kBmpRle8 && bits == 8) || (compression == kBmpRle4 && bits == 4);
    if (compression != 0 && !runLength)
        return bad("it is compressed in a way other than RLE8 or RLE4; those and uncompressed BMP files can be read");
    if (width < 0 || height == INT32_MIN)
        return bad("its size is not valid");
    const uint32_t rows = uint32_t(height < 0 ? -height : height);
    const uint32_t colors = U32(info + 32) != 0 ? U32(info + 32) : 1u << bits;
    const uint64_t tableEnd = 14ull + headerSize + 4ull * colors;
    const uint32_t pixelsAt = U32(bytes.data() + 10);
    // Limits the number of colours by the file's size before the loop adds them, in 64 bits so
    // that a huge count can't wrap. The table must also end before the pixels begin.
    if (tableEnd > bytes.size() || tableEnd > pixelsAt)
        return bad("its colour table is cut short");
    picture = {uint32_t(width), rows, {}, {}};
    for (uint32_t i = 0; i < colors; ++i) {
        const uint8_t* c = bytes.data() + 14 + headerSize + 4 * i;
        picture.Palette.push_back({c[2], c[1], c[0]});
    }
    if (picture.Width > kMaxSide || rows > kMaxSide)
        return true;
    if (TooManyPixels(path, picture.Width, rows, maxPixels, error))
        return false;
    if (runLength) {
        // Run-length codes may skip pixels, so they are all set to 0 first. The length of the
        // codes isn't known beforehand: only their start is tested here, and the decoder watches
        // the end.
        picture.Pixels.assign(size_t(width) * rows, 0);
        if (pixelsAt >= bytes.size())
            return bad("its pixels are cut short");
        DecodeBmpRunLength(bytes.data() + pixelsAt, bytes.size() - pixelsAt, bits, height < 0, picture);
        return true;
    }
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    if (pixelsAt + stride * rows > bytes.size())
        return bad("its pixels are cut short");
    picture.Pixels.resize(size_t(width) * rows);
    const uint32_t perByte = 8 / bits;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t* row = bytes.data() + pixelsAt + stride * (height < 0 ? y : rows - 1 - y);
        uint8_t* out = picture.Pixels.data() + size_t(y) * uint32_t(width);
        for (uint32_t x = 0; x < uint32_t(width); ++x) {
            // At 4 bits, pixel 0 is shifted by 4 and pixel 1 by 0; at 1 bit, pixels 0 to 7 are
            // shifted by 7 down to 0.
            const uint32_t shift = 8 - bits * (x % perByte + 1);  // leftmost pixel in the high bits
            out[x] = uint8_t(row[x / perByte] >> shift) & mask;
        }
    }
    return true;
}

// A JPEG file, through libjpeg-turbo; one cut short or damaged is refused,
// not shown half grey.
bool ReadJpeg(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t maxPixels, RgbPicture& picture,
              std::string& error)
{
    tjhandle jpeg = tjInitDecompress();
    if (jpeg == nullptr) {
        error = "There is not enough memory to read " + Quoted(path) + ".";
        return false;
    }
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    bool read =
        tjDecompressHeader3(jpeg, bytes.data(), (unsigned long)bytes.size(), &width, &height, &subsampling, &colorspace)
        == 0;
    if (read && !Oversized(path, uint32_t(width), uint32_t(height), maxPixels, error)) {
        try {
            picture.Pixels.resize(size_t(width) * uint32_t(height) * 3);
            picture.Width = uint32_t(width);
            picture.Height = uint32_t(height);
            // A pitch of 0 means rows of width * 3 bytes without padding, which matches the
            // buffer. TJFLAG_STOPONWARNING turns damage that the library would otherwise pass over
            // into a failure.
            read = tjDecompress2(jpeg, bytes.data(), (unsigned long)bytes.size(), picture.Pixels.data(), width, 0,
                                 height, TJPF_RGB, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING)
                == 0;
        } catch (const std::bad_alloc&) {
            tjDestroy(jpeg);
            error = TooLarge(path, uint32_t(width), uint32_t(height));
            return false;
        }
    } else if (read) {
        tjDestroy(jpeg);
        return false;
    }
    // Header and pixel failures both end here. The text comes from the decoder handle, so it is
    // fetched before tjDestroy; trailing stops and line ends are cut because the message adds its
    // own.
    if (!read) {
        std::string why = tjGetErrorStr2(jpeg);
        while (!why.empty() && (why.back() == '.' || why.back() == '\n'))
            why.pop_back();
        error = Quoted(path) + " is not a readable JPEG file: " + why + ".";
    }
    tjDestroy(jpeg);
    return read;
}

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The formats MagickCore reads for us, by their signatures: the name of its
// coder, or null.
const char* MagickFormatOf(const std::vector<uint8_t>& bytes)
{
    // Compares by an explicit length because the TIFF signatures contain a zero byte, which would
    // end a string comparison early.
    const auto starts = [&](const char* text, size_t size, size_t at = 0) {
        return bytes.size() >= at + size && std::memcmp(bytes.data() + at, text, size) == 0;
    };
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return "GIF";
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return "TIFF";
    if (starts("RIFF", 4) && starts("WEBP", 4, 8))
        return "WEBP";
    // BMP files ours does not take: other headers (OS/2's of 12 or 64 bytes,
    // Adobe's of 52 or 56), 16 bits per pixel.
    if (starts("BM", 2) && bytes.size() >= 14 + 16) {
        const uint32_t header = U32(bytes.data() + 14);
        // A 12-byte header has 16-bit sides, which puts the bit count at offset 24 instead of 28.
        const uint16_t bits = header == 12 ? ReadU16(bytes.data() + 24) : ReadU16(bytes.data() + 28);
        if ((header != 40 && header != 108 && header != 124) || bits == 16)
            return "BMP";
    }
    return nullptr;
}

// An animation's picture shorter than this shows for 100 ms, as web browsers show it.
constexpr uint64_t kShortestFrame = kNanosecondsPerSecond / 50;
// At 100 ticks a second, a delay of 0 or 1 (10 ms) becomes 100 ms, while 2 (20 ms) is kept.
constexpr uint64_t kShortFrameShown = kNanosecondsPerSecond / 10;

// The pictures of a file MagickCore reads, by the coder of `format` alone
// (the one its signature names, never a guess of MagickCore's), in
// truecolour with transparent parts over black; an animation's pictures
// whole, as they show, each with its time.
bool ReadWithMagick(const std::string& path, const std::vector<uint8_t>& bytes, const char* format, uint64_t maxPixels,
                    std::vector<InputPicture>& pictures, std::string& error)
{
    StartMagick();
    ImageInfo* info = AcquireImageInfo();
    ExceptionInfo* exception = AcquireExceptionInfo();
    CopyMagickString(info->magick, format, sizeof info->magick);
    const std::string kind = std::string(format) == "WEBP" ? "WebP" : format;
    const auto failed = [&](const std::string& why) {
        error = Quoted(path) + " is not a readable " + kind + " file: " + why + ".";
        return false;
    };
    const auto reason = [&] {
        std::string why = exception->reason != nullptr ? exception->reason : "MagickCore could not read it";
        return why.substr(0, why.find(" `"));  // the name of a file it never had, and where in its code
    };
    // Frees what is held on the way out and passes result on. Arguments are evaluated before the
    // call, so reason() still reads exception before it is destroyed; nothing may use info,
    // exception or images afterwards.
    const auto end = [&](Image* images, bool result) {
        if (images != nullptr)
            DestroyImageList(images);
        DestroyExceptionInfo(exception);
        DestroyImageInfo(info);
        return result;
    };
    // The sides of every picture first: nothing of a picture's size is
    // decoded before they are checked.
    Image* pinged = PingBlob(info, bytes.data(), bytes.size(), exception);
    if (pinged == nullptr || exception->severity >= ErrorException)
        return end(pinged, failed(reason()));
    uint64_t total = 0;
    for (const Image* frame = pinged; frame != nullptr; frame = GetNextImageInList(frame)) {
        // Coalescing draws a frame at the size of its page, so the larger of the two counts: a 10
        // x 10 frame on a 500 x 400 page adds 200000 pixels.
        const uint64_t width = std::max<uint64_t>(frame->columns, frame->page.width);
        const uint64_t height = std::max<uint64_t>(frame->rows, frame->page.height);
        if (Oversized(path, width, height, maxPixels, error))
            return end(pinged, false);
        total += width * height;
    }
    DestroyImageList(pinged);
    if (total > kAnimationPixels) {
        error = Quoted(path) + " holds pictures of " + std::to_string(total)
            + " pixels in all, too many to read here;"
              " the pictures of one file may have up to "
            + std::to_string(kAnimationPixels) + " pixels in all.";
        return end(nullptr, false);
    }
    ClearMagickException(exception);
    Image* images = BlobToImage(info, bytes.data(), bytes.size(), exception);
    if (images == nullptr || exception->severity >= ErrorException)
        return end(images, failed(reason()));
    const bool animation = GetImageListLength(images) > 1 && (kind == "GIF" || kind == "WebP");
    if (animation) {
        // A frame of an animation may hold just the part that changed. Coalescing builds full
        // pictures in a new list, so the old one is freed here and the new one by end, which also
        // accepts null.
        Image* whole = CoalesceImages(images, exception);
        DestroyImageList(images);
        images = whole;
        if (images == nullptr)
            return end(nullptr, failed(reason()));
    }
    try {
        std::vector<uint8_t> rgba;
        for (const Image* frame = images; frame != nullptr; frame = GetNextImageInList(frame)) {
            const uint32_t width = uint32_t(frame->columns), height = uint32_t(frame->rows);
            if (Oversized(path, width, height, maxPixels, error))
                return end(images, false);
            InputPicture picture;
            picture.Rgb = {width, height, std::vector<uint8_t>(size_t(width) * height * 3)};
            const bool alpha = MagickHasAlpha(frame);
            // With alpha the pixels go through rgba, reused from frame to frame, and are blended
            // below; without it they are exported straight into the picture and the blending loop
            // runs zero times.
            if (alpha)
                rgba.resize(size_t(width) * height * 4);
            if (ExportImagePixels(frame, 0, 0, width, height, alpha ? "RGBA" : "RGB", CharPixel,
                                  alpha ? rgba.data() : picture.Rgb.Pixels.data(), exception)
                == MagickFalse)
                return end(images, failed(reason()));
            for (size_t i = 0, n = alpha ? size_t(width) * height : 0; i < n; ++i) {
                const uint32_t opacity = rgba[i * 4 + 3];
                for (int c = 0; c < 3; ++c)
                    picture.Rgb.Pixels[i * 3 + c] = uint8_t((rgba[i * 4 + c] * opacity + 127) / 255);
            }
            if (animation) {
                const uint64_t perSecond = frame->ticks_per_second > 0 ? uint64_t(frame->ticks_per_second) : 100;
                const uint64_t shows = uint64_t(frame->delay) * kNanosecondsPerSecond / perSecond;
                picture.Duration = shows < kShortestFrame ? kShortFrameShown : shows;
            }
            pictures.push_back(std::move(picture));
        }
    } catch (const std::bad_alloc&) {
        // Pictures already added stay in the list, so it counts only when the result is true.
        error = "There is not enough memory to read " + Quoted(path) + ".";
        return end(images, false);
    }
    return end(images, true);
}

}  // namespace

// head may be just the first bytes of a file. The formats left to MagickCore give indexed false,
// GIF included, since they are read as truecolour.
bool IsPictureStart(const std::vector<uint8_t>& head, bool& indexed)
{
    indexed = false;
    if (MagickFormatOf(head) != nullptr)
        return true;
    if (head.size() >= 8 && std::memcmp(head.data(), kPngSignature, 8) == 0) {
        indexed = head.size() > 25 && head[25] == PNG_COLOR_TYPE_PALETTE;  // IHDR's colour type
        return true;
    }
    if (head.size() >= 2 && head[0] == 'B' && head[1] == 'M') {
        // A head that ends before the bit count is taken as indexed, the opposite of the PNG case
        // above.
        indexed = head.size() < 30 || ReadU16(head.data() + 28) <= 8;  // bits per pixel
        return true;
    }
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// MagickFormatOf is asked first because some BMP files go to MagickCore and not to ReadBmp. On
// false, pictures may hold an unfinished entry and must not be used.
bool ReadPictures(const std::string& path, std::vector<InputPicture>& pictures, std::string& error, uint64_t maxPixels)
{
    pictures.clear();
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(path, bytes, error))
        return false;
    if (const char* format = MagickFormatOf(bytes); format != nullptr)
        return ReadWithMagick(path, bytes, format, maxPixels, pictures, error);
    bool indexed = false;
    if (!IsPictureStart(bytes, indexed)) {
        error = Quoted(path) + " is not a PNG, JPEG, BMP, GIF, TIFF or WebP picture.";
        return false;
    }
    pictures.emplace_back();
    InputPicture& picture = pictures.back();
    // IsPictureStart has accepted the bytes, so the first one is enough to tell PNG, BMP and JPEG
    // apart.
    if (bytes[0] == 0x89)
        return ReadPng(path, bytes, maxPixels, picture, error);
    if (bytes[0] == 'B')
        return ReadBmp(path, bytes, maxPixels, picture, error);
    return ReadJpeg(path, bytes, maxPixels, picture.Rgb, error);
}

// An animation is decoded whole and its first picture moved out. front() is valid because success
// leaves at least one picture in the list. On failure picture stays reset, with nothing of a
// partly read file in it.
bool ReadPicture(const std::string& path, InputPicture& picture, std::string& error, uint64_t maxPixels)
{
    std::vector<InputPicture> pictures;
    picture = {};
    if (!ReadPictures(path, pictures, error, maxPixels))
        return false;
    picture = std::move(pictures.front());
    return true;
}
