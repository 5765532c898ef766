#pragma once
// Movies made at random from a seed, the same on every machine: blocks of
// every kind, and hostile bytes.
#include <cstdint>
#include <vector>

#include "tests/support/vid_bytes.h"

// xorshift64: the same seed gives the same file on every machine.
struct Noise
{
    uint64_t State;
    uint32_t Next()
    {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return uint32_t(State >> 32);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    uint8_t Byte() { return uint8_t(Next()); }
    // Mostly short, sometimes up to 127: what codes and chunks look like.
    uint32_t Length() { return Below(4) == 0 ? Below(128) : Below(9); }
};

// Codes covering `pixels` (run codes: fills and literals; delta codes: skips
// and literals, sometimes ending early on a 0).
inline void RandomCodes(VidBytes& v, Noise& noise, bool run, uint64_t pixels)
{
    uint64_t p = 0;
    while (p < pixels) {
        const uint32_t n = noise.Length();
        if (noise.Below(2) == 0) {
            v.U8(uint8_t(0x80 | n));
            if (run)
                v.U8(noise.Byte());
        } else if (n == 0 && !run) {
            if (noise.Below(8) == 0) {
                v.U8(0);
                return;
            }
            continue;
        } else {
            v.U8(uint8_t(n));
            for (uint32_t i = 0; i < n; ++i)
                v.U8(noise.Byte());
        }
        p += n;
    }
}

enum class Tail
{
    Whole,
    EndMarker,
    CutShort
};

struct RandomCase
{
    const char* Name;
    uint64_t Seed;
    uint16_t Width;
    uint16_t Height;
    uint32_t Size;
    Tail Ending;
    bool SmallBlocks;  // no palettes, chunks of a few samples only
    uint32_t Flips;  // bytes changed at random in the last third
};

// A movie of blocks of every kind at random, of about `Size` bytes.
inline std::vector<uint8_t> RandomMovie(const RandomCase& c)
{
    Noise noise {c.Seed};
    VidBytes v = VidBytes::Header(0, c.Width, c.Height);
    const uint64_t pixels = uint64_t(c.Width) * c.Height;
    uint32_t frames = 0;
    size_t last = v.Bytes.size();
    while (v.Bytes.size() < c.Size) {
        last = v.Bytes.size();
        switch (noise.Below(10)) {
        case 0:
            if (c.SmallBlocks)
                break;
            v.U8(2);
            for (int i = 0; i < 768; ++i)
                v.U8(uint8_t(noise.Below(64)));
            break;
        case 1:
        case 2: {
            std::vector<uint8_t> samples(noise.Below(8) == 0 && !c.SmallBlocks ? noise.Below(3000) : noise.Length());
            for (uint8_t& s : samples)
                s = noise.Byte();
            if (noise.Below(2) == 0)
                v.U8(124).Raw({noise.Byte(), noise.Byte(), noise.Byte()}).U16(uint16_t(samples.size())).Raw(samples);
            else
                v.SoundCont(samples);
            break;
        }
        case 3:
        case 4:
        case 5:
            v.U8(3).U16(uint16_t(noise.Below(4)));
            RandomCodes(v, noise, true, pixels);
            ++frames;
            break;
        case 6:
        case 7:
            v.U8(1).U16(uint16_t(noise.Below(4)));
            RandomCodes(v, noise, false, pixels);
            ++frames;
            break;
        default: {
            // From a row inside the picture or past it.
            const uint16_t row = uint16_t(noise.Below(c.Height + 2u));
            v.U8(4).U16(uint16_t(noise.Below(4))).U16(row);
            if (row < c.Height)
                RandomCodes(v, noise, false, uint64_t(c.Height - row) * c.Width);
            ++frames;
            break;
        }
        }
    }
    if (c.Ending == Tail::EndMarker)
        v.U8(20);
    if (c.Ending == Tail::CutShort && v.Bytes.size() - last > 1)
        v.Bytes.resize(last + 1 + noise.Below(uint32_t(v.Bytes.size() - last - 1)));
    v.Bytes[5] = uint8_t(frames);
    v.Bytes[6] = uint8_t(frames >> 8);
    const uint32_t third = uint32_t(v.Bytes.size() / 3);
    for (uint32_t i = 0; i < c.Flips; ++i)
        v.Bytes[2 * third + noise.Below(third)] = noise.Byte();
    return v.Bytes;
}

// Any bytes at all after a header: `kinds` of them from the block kinds, the
// rest random (a piece then guesses at every place).
inline std::vector<uint8_t> RandomBytes(uint64_t seed, uint16_t width, uint16_t height, uint32_t size, uint32_t kinds)
{
    Noise noise {seed};
    std::vector<uint8_t> bytes = VidBytes::Header(0, width, height).Bytes;
    static constexpr uint8_t kKinds[] = {1, 2, 3, 4, 20, 124, 125, 0, 0x80, 0xFF};
    while (bytes.size() < size)
        bytes.push_back(noise.Below(256) < kinds ? kKinds[noise.Below(sizeof(kKinds))] : noise.Byte());
    return bytes;
}
