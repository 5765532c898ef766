#include "encode/declared_length.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// An AVI's headers and an Ogg's first pages lie within the head, an Ogg's
// last pages within the tail.
constexpr uint64_t kHeadBytes = 1 << 20;
constexpr uint64_t kTailBytes = 1 << 20;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

bool Is(const uint8_t* p, const char* fourCC) { return std::memcmp(p, fourCC, 4) == 0; }

// A forged header may declare more than 64 bits of nanoseconds: held at the most.
uint64_t Nanoseconds(uint64_t units, uint64_t numerator, uint64_t denominator)
{
    if (denominator == 0)
        return 0;
    const double nanoseconds = double(units) * double(numerator) * 1e9 / double(denominator);
    return nanoseconds >= double(UINT64_MAX) ? UINT64_MAX : uint64_t(nanoseconds);
}

// RIFF AVI, LIST hdrl: the first video stream's strh, and dmlh. Lists are
// stepped into, other chunks over.
DeclaredLength AviLength(const std::vector<uint8_t>& head)
{
    if (head.size() < 24 || !Is(&head[0], "RIFF") || !Is(&head[8], "AVI ") || !Is(&head[12], "LIST")
        || !Is(&head[20], "hdrl"))
        return {};
    const uint64_t end = std::min<uint64_t>(head.size(), 20 + uint64_t(Le32(&head[16])));
    uint64_t frames = 0, scale = 0, rate = 0, total = 0;
    bool video = false;
    for (uint64_t at = 24; at + 8 <= end;) {
        const uint8_t* chunk = &head[at];
        const uint64_t size = Le32(chunk + 4);
        if (Is(chunk, "LIST")) {
            at += 12;
            continue;
        }
        if (at + 8 + size > end)
            break;
        if (Is(chunk, "strh") && size >= 36 && !video && Is(chunk + 8, "vids")) {
            video = true;
            scale = Le32(chunk + 8 + 20);
            rate = Le32(chunk + 8 + 24);
            frames = Le32(chunk + 8 + 32);
        } else if (Is(chunk, "dmlh") && size >= 4) {
            total = Le32(chunk + 8);
        }
        at += 8 + size + (size & 1);
    }
    if (!video || rate == 0)
        return {};
    return {Nanoseconds(std::max(frames, total), scale, rate), true};
}

uint32_t OggCrc(const uint8_t* bytes, size_t size)
{
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t byte = i >= 22 && i < 26 ? 0 : bytes[i];  // the CRC's own field counts as zeros
        crc = crc << 8 ^ table[(crc >> 24 ^ byte) & 0xFF];
    }
    return crc;
}

struct OggPage
{
    uint8_t Type = 0;  // 2: first page of its stream, 4: last
    uint64_t Granule = 0;
    uint32_t Serial = 0;
    const uint8_t* Body = nullptr;
    size_t BodyBytes = 0;
    size_t Bytes = 0;  // header and body
};

// A whole page at `p` whose checksum holds.
bool PageAt(const uint8_t* p, size_t left, OggPage& page)
{
    if (left < 27 || !Is(p, "OggS") || p[4] != 0)
        return false;
    const size_t segments = p[26];
    if (left < 27 + segments)
        return false;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i)
        body += p[27 + i];
    const size_t bytes = 27 + segments + body;
    if (bytes > left || OggCrc(p, bytes) != Le32(p + 22))
        return false;
    page = {p[5], Le64(p + 6), Le32(p + 14), p + 27 + segments, body, bytes};
    return true;
}

// The Theora stream's first page among the first pages of each stream:
// its serial, frame rate and how many bits of a granule count frames since
// the last key frame.
struct TheoraStream
{
    uint32_t Serial = 0;
    uint32_t RateNumerator = 0, RateDenominator = 0;
    uint32_t Shift = 0;
};

bool FindTheora(const std::vector<uint8_t>& head, TheoraStream& theora)
{
    OggPage page;
    for (size_t at = 0; PageAt(head.data() + at, head.size() - at, page) && (page.Type & 2) != 0; at += page.Bytes) {
        const uint8_t* b = page.Body;
        if (page.BodyBytes >= 42 && b[0] == 0x80 && std::memcmp(b + 1, "theora", 6) == 0) {
            theora = {page.Serial, Be32(b + 22), Be32(b + 26), uint32_t((b[40] & 3) << 3 | b[41] >> 5)};
            return true;
        }
    }
    return false;
}

// The last page of the Theora stream within the tail: its time, and whether
// it ends the stream. Nothing known when none is there.
DeclaredLength OggLength(const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail)
{
    TheoraStream theora;
    if (!FindTheora(head, theora))
        return {};
    bool found = false;
    OggPage last;
    OggPage page;
    for (size_t at = 0; at + 27 <= tail.size();) {
        if (!PageAt(tail.data() + at, tail.size() - at, page)) {
            ++at;
            continue;
        }
        if (page.Serial == theora.Serial && page.Granule != ~uint64_t(0)) {
            last = page;
            found = true;
        }
        at += page.Bytes;
    }
    if (!found)
        return {};
    const uint64_t mask = (uint64_t(1) << theora.Shift) - 1;
    const uint64_t frames = (last.Granule >> theora.Shift) + (last.Granule & mask);
    return {Nanoseconds(frames, theora.RateDenominator, theora.RateNumerator), (last.Type & 4) != 0};
}

std::vector<uint8_t> ReadAt(std::ifstream& in, uint64_t offset, uint64_t bytes)
{
    std::vector<uint8_t> out(bytes);
    in.clear();
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
    out.resize(size_t(in.gcount()));
    return out;
}

}  // namespace

DeclaredLength ReadDeclaredLength(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const uint64_t size = uint64_t(in.tellg());
    const std::vector<uint8_t> head = ReadAt(in, 0, std::min(size, kHeadBytes));
    if (head.size() >= 4 && Is(head.data(), "RIFF"))
        return AviLength(head);
    if (head.size() >= 4 && Is(head.data(), "OggS")) {
        const uint64_t from = size > kTailBytes ? size - kTailBytes : 0;
        return OggLength(head, from == 0 ? head : ReadAt(in, from, size - from));
    }
    return {};
}
