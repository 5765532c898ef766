#pragma once
// Copies and fills of the short runs pictures are made of (0..127 bytes,
// up to a row). Most runs are short, where a generic
// memcpy's start-up outweighs the copy: two overlapping moves of 1, 2, 4, 8
// or 16 bytes cover any length up to twice that, without a loop.
#include <cstdint>
#include <cstring>

inline void Copy16(uint8_t* to, const uint8_t* from)
{
    uint8_t piece[16];
    std::memcpy(piece, from, 16);
    std::memcpy(to, piece, 16);
}

// 16 bytes of the value repeated in `v`'s eight bytes.
inline void Fill16(uint8_t* to, uint64_t v)
{
    std::memcpy(to, &v, 8);
    std::memcpy(to + 8, &v, 8);
}

inline void CopyShort(uint8_t* to, const uint8_t* from, uint32_t n)
{
    if (n > 16) {
        uint32_t i = 0;
        for (; i + 16 <= n; i += 16)
            std::memcpy(to + i, from + i, 16);
        if (i != n)
            std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
        uint64_t a, b;
        std::memcpy(&a, from, 8);
        std::memcpy(&b, from + n - 8, 8);
        std::memcpy(to, &a, 8);
        std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, from, 4);
        std::memcpy(&b, from + n - 4, 4);
        std::memcpy(to, &a, 4);
        std::memcpy(to + n - 4, &b, 4);
    } else if (n >= 2) {
        uint16_t a, b;
        std::memcpy(&a, from, 2);
        std::memcpy(&b, from + n - 2, 2);
        std::memcpy(to, &a, 2);
        std::memcpy(to + n - 2, &b, 2);
    } else if (n == 1) {
        *to = *from;
    }
}

inline void FillShort(uint8_t* to, uint8_t value, uint32_t n)
{
    const uint64_t v = 0x0101010101010101ull * value;
    if (n > 16) {
        uint32_t i = 0;
        for (; i + 16 <= n; i += 16)
            Fill16(to + i, v);
        if (i != n)
            Fill16(to + n - 16, v);
    } else if (n >= 8) {
        std::memcpy(to, &v, 8);
        std::memcpy(to + n - 8, &v, 8);
    } else if (n >= 4) {
        std::memcpy(to, &v, 4);
        std::memcpy(to + n - 4, &v, 4);
    } else if (n >= 2) {
        std::memcpy(to, &v, 2);
        std::memcpy(to + n - 2, &v, 2);
    } else if (n == 1) {
        *to = value;
    }
}
