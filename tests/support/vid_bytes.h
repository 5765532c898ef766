#pragma once
// Builds .vid files byte by byte for tests, and writes them to temporary files.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/test_folder.h"

struct VidBytes
{
    std::vector<uint8_t> Bytes;

    // The 15-byte header with magic "VID\0".
    static VidBytes Header(uint16_t frames, uint16_t width, uint16_t height, uint16_t baseDelay = 0)
    {
        VidBytes v;
        v.Bytes = {'V', 'I', 'D', 0, 0};
        v.U16(frames).U16(width).U16(height).U16(baseDelay).U16(0);
        return v;
    }
    VidBytes& U8(uint8_t b)
    {
        Bytes.push_back(b);
        return *this;
    }
    VidBytes& U16(uint16_t w)
    {
        Bytes.push_back(uint8_t(w));
        Bytes.push_back(uint8_t(w >> 8));
        return *this;
    }
    VidBytes& Raw(std::initializer_list<uint8_t> bytes)
    {
        Bytes.insert(Bytes.end(), bytes);
        return *this;
    }
    VidBytes& Raw(const std::vector<uint8_t>& bytes)
    {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Kind 1, 3: delay then codes; kind 4: delay, start row, codes.
    VidBytes& Frame(uint8_t kind, uint16_t delay, std::initializer_list<uint8_t> codes)
    {
        U8(kind).U16(delay);
        return Raw(codes);
    }
    VidBytes& FrameFromRow(uint16_t delay, uint16_t row, std::initializer_list<uint8_t> codes)
    {
        U8(4).U16(delay).U16(row);
        return Raw(codes);
    }
    // Palette whose entry i is (r, g, b) = f(i), 6-bit values.
    template <typename F> VidBytes& PaletteOf(F colour)
    {
        U8(2);
        for (int i = 0; i < 256; ++i) {
            const auto [r, g, b] = colour(i);
            U8(uint8_t(r)).U8(uint8_t(g)).U8(uint8_t(b));
        }
        return *this;
    }
    VidBytes& GreyPalette()
    {
        return PaletteOf([](int i) { return std::tuple<int, int, int>(i & 63, i & 63, i & 63); });
    }
    VidBytes& Sound(std::vector<uint8_t> samples)
    {
        U8(124).Raw({0, 0, 0}).U16(uint16_t(samples.size()));
        return Raw(samples);
    }
    VidBytes& SoundCont(std::vector<uint8_t> samples)
    {
        U8(125).U16(uint16_t(samples.size()));
        return Raw(samples);
    }
};

// A file called `name` in a temporary folder of its own, removed with the object.
class TempFile
{
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const std::string& name = "movie.vid")
    {
        m_dir = TestFolder("-" + std::to_string(s_counter++));
        m_path = (m_dir / name).string();
        std::ofstream(m_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile()
    {
        std::error_code e;
        std::filesystem::remove_all(m_dir, e);
    }
    const std::string& Path() const { return m_path; }
    const char* CPath() const { return m_path.c_str(); }

private:
    std::filesystem::path m_dir;
    std::string m_path;
    static inline int s_counter = 0;
};
