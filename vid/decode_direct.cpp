#include "vid/decode_direct.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "vid/short_runs.h"

namespace {

// A run that passes the end of its row goes on at column 0 of the next one,
// and stops at the end of the picture. `write(to, done, n)` writes n pixels.
template <typename Write>
inline void WriteAcrossRows(uint8_t* bits, size_t stride, uint32_t width, uint32_t height, uint32_t n, uint32_t& x,
                            uint32_t& y, size_t& row, Write write)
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
    uint32_t first = Run ? startRow : kNone;  // run codes write from the first pixel on
    uint32_t end = 0;  // delta codes: the row after the last literal's end
    uint32_t x = 0;
    uint32_t y = startRow;
    size_t row = size_t(y) * stride;  // an offset: skips may pass the end
    uint32_t i = 0;
    while (i < length) {
        const uint32_t b = codes[i];
        if (b >= 128) {
            const uint32_t n = b - 128;
            if constexpr (!Run) {  // a skip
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
                WriteAcrossRows(
                    bits, stride, width, height, n, x, y, row,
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

// Run codes into a picture whose rows follow one another without padding
// (stride == width): a position is an offset, and a run across rows is one
// run. Every pixel of such a frame is written in order, so while at least
// kAhead pixels and code bytes lie ahead, a code may be written in whole
// 16-byte pieces: the bytes past its end are written again by the codes that
// follow, and no piece reaches past the picture or reads past the codes. The
// last codes, and frames whose codes stop short of the picture's end, are
// written exactly.
VidRowRange DecodeRunCodesLinear(const uint8_t* codes, uint32_t length, bool paintsEveryPixel, const VidPixels& picture)
{
    const uint32_t width = picture.Width;
    const uint32_t height = picture.Height;
    if (width == 0 || height == 0 || length == 0)
        return {};
    constexpr size_t kAhead = 128;  // 127 pixels rounded up to whole pieces
    uint8_t* const bits = picture.Bits;
    uint8_t* const end = bits + size_t(width) * height;
    uint8_t* out = bits;
    const uint8_t* c = codes;
    const uint8_t* const codesEnd = codes + length;
    // The next code's place hangs on this code's byte, a chain through
    // every code. After a fill it is 2 on; after a literal the branch on
    // "as long as the last literal" lets the processor go on without waiting
    // for the byte whenever literals repeat their length.
    size_t lastLiteral = 128;
    // The same for a short fill followed by a short literal: once such a
    // literal repeats the last literal's length, the pair's two code bytes
    // (bytes 0 and 2) are kept, and each pair with the same two bytes,
    // whatever its values, is written in two pieces and passed at once,
    // one test and no wait for its bytes.
    constexpr uint32_t kPairCodeBytes = std::endian::native == std::endian::little ? 0x00FF00FFu : 0xFF00FF00u;
    uint32_t pairKey = ~0u;  // no masked key equals it
    size_t pairFill = 0;
    size_t pairPixels = 0;
    size_t pairCodeBytes = 0;
    const uint8_t* afterFill = nullptr;  // where the codes after the last fill start
    while (paintsEveryPixel && size_t(end - out) >= kAhead && size_t(codesEnd - c) > kAhead) {
        // Codes that surely start kAhead before both ends: each passes at
        // most 127 pixels and 128 code bytes (a pair at most 32 and 19).
        size_t count = 1 + std::min((size_t(end - out) - kAhead) / 128, (size_t(codesEnd - c) - kAhead - 1) / 128);
        for (; count != 0; --count) {
            uint32_t key;
            std::memcpy(&key, c, 4);
            if ((key & kPairCodeBytes) == pairKey) {
                Fill16(out, 0x0101010101010101ull * c[1]);
                Copy16(out + pairFill, c + 3);
                out += pairPixels;
                c += pairCodeBytes;
                continue;
            }
            const size_t b = c[0];
            if (b >= 128) {
                afterFill = c + 2;
                const size_t n = b - 128;
                const uint64_t v = 0x0101010101010101ull * c[1];
                Fill16(out, v);
                if (n > 16) [[unlikely]] {
                    for (size_t j = 16; j < n; j += 16)
                        Fill16(out + j, v);
                }
                out += n;
                c += 2;
            } else {
                Copy16(out, c + 1);
                if (b > 16) [[unlikely]] {
                    for (size_t j = 16; j < b; j += 16)
                        Copy16(out + j, c + 1 + j);
                }
                if (b == lastLiteral) {
                    if (afterFill == c && b <= 16 && c[-2] <= 128 + 16) {
                        std::memcpy(&pairKey, c - 2, 4);
                        pairKey &= kPairCodeBytes;
                        pairFill = c[-2] - 128u;
                        pairPixels = pairFill + b;
                        pairCodeBytes = 3 + b;
                    }
                    out += lastLiteral;
                    c += lastLiteral + 1;
                } else {
                    lastLiteral = b;
                    out += b;
                    c += b + 1;
                }
            }
        }
    }
    while (c < codesEnd && out < end) {
        const uint32_t b = c[0];
        const auto left = uint32_t(end - out);
        if (b >= 128) {
            const uint32_t n = std::min(b - 128, left);
            FillShort(out, c[1], n);
            out += n;
            c += 2;
        } else {
            const uint32_t n = std::min(b, left);
            CopyShort(out, c + 1, n);
            out += n;
            c += b + 1;
        }
    }
    const auto written = uint32_t(out - bits);
    if (written == 0)
        return {};
    return {0, std::min(height, (written + width - 1) / width)};
}

// Run codes that write every pixel of a picture with row padding: decoded
// as one stream, written ahead, into the front of the picture's own memory
// (width * height bytes lie within it), then each row moved to its place,
// the last first, so that no row is overwritten before it has moved. The
// padding the stream passed over is put back as it was: it is never shown,
// but copies of the whole picture carry it. Needs the padding of every row
// in `kPaddingKept` bytes.
constexpr size_t kPaddingKept = 8192;

bool FitsPaddedStream(const VidPixels& picture)
{
    return picture.Stride > picture.Width && (picture.Stride - picture.Width) * picture.Height <= kPaddingKept;
}

VidRowRange DecodeRunCodesPadded(const uint8_t* codes, uint32_t length, const VidPixels& picture)
{
    const size_t width = picture.Width;
    const size_t height = picture.Height;
    const size_t stride = picture.Stride;
    const size_t padding = stride - width;
    uint8_t* const bits = picture.Bits;
    uint8_t kept[kPaddingKept];
    for (size_t y = 0; y < height; ++y)
        std::memcpy(kept + y * padding, bits + y * stride + width, padding);
    VidPixels stream = picture;
    stream.Stride = width;
    const VidRowRange rows = DecodeRunCodesLinear(codes, length, true, stream);
    for (size_t y = height; y-- > 1;)
        std::memmove(bits + y * stride, bits + y * width, width);
    for (size_t y = 0; y < height; ++y)
        std::memcpy(bits + y * stride + width, kept + y * padding, padding);
    return rows;
}

}  // namespace

VidRowRange DecodeFrameDirect(const CVidFrameBlock& block, const VidPixels& picture)
{
    switch (VidBlockKind(block.Kind())) {
    case VidBlockKind::DeltaFrame:
        return DecodeCodesInto<false>(block.Codes(), block.CodeLength, 0, picture);
    case VidBlockKind::DeltaFrameFromRow:
        return DecodeCodesInto<false>(block.Codes(), block.CodeLength, block.StartRow(), picture);
    case VidBlockKind::RunFrame:
        if (picture.Stride == picture.Width)
            return DecodeRunCodesLinear(block.Codes(), block.CodeLength, block.PaintsEveryPixel, picture);
        if (block.PaintsEveryPixel && FitsPaddedStream(picture))
            return DecodeRunCodesPadded(block.Codes(), block.CodeLength, picture);
        return DecodeCodesInto<true>(block.Codes(), block.CodeLength, 0, picture);
    default:
        return {};
    }
}
