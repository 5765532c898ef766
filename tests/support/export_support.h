#pragma once
// Movies for the export tests, the pictures an export of them must hold,
// and a way to make writes fail.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include "playback/frame_renderer.h"
#include "tests/support/vid_bytes.h"
#include "tests/support/avi_reader.h"
#include "tests/support/test_folder.h"
#include "vid/movie.h"

// A path in the test program's temporary folder (the one TempFile uses);
// the folder and whatever the test made there go when the program ends.
inline std::string TempPath(const std::string& name)
{
    struct CFolder
    {
        std::filesystem::path Path = TestFolder();
        ~CFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(Path, ignored);
        }
    };
    static CFolder folder;
    std::filesystem::create_directories(folder.Path);
    return (folder.Path / name).string();
}

// Every byte of the file at `path` (none when it can't be read).
inline std::vector<uint8_t> FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TestFrame
{
    uint16_t Delay = 1;  // ticks
    uint16_t SoundSamples = 0;  // in a sound chunk just before the frame
};

// Sound byte i of the chunk before frame k.
inline uint8_t TestSoundByte(size_t k, size_t i) { return uint8_t(k * 31 + i * 7 + 1); }

// One palette of distinct colours, then for every frame its sound chunk
// (when it has one) and a run frame whose literal pixels differ per
// position and per frame, so that any row or frame mix-up shows.
inline VidBytes TestMovie(uint16_t width, uint16_t height, const std::vector<TestFrame>& frames, uint16_t baseDelay = 0)
{
    VidBytes v = VidBytes::Header(uint16_t(frames.size()), width, height, baseDelay);
    v.PaletteOf([](int i) { return std::tuple<int, int, int>(i & 63, (i * 5 + 17) & 63, (i >> 2) ^ 21); });
    const uint32_t pixels = uint32_t(width) * height;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (frames[k].SoundSamples != 0) {
            std::vector<uint8_t> sound(frames[k].SoundSamples);
            for (size_t i = 0; i < sound.size(); ++i)
                sound[i] = TestSoundByte(k, i);
            v.Sound(sound);
        }
        v.U8(3).U16(frames[k].Delay);
        for (uint32_t p = 0; p < pixels;) {
            const uint32_t run = std::min<uint32_t>(127, pixels - p);
            v.U8(uint8_t(run));
            for (uint32_t i = 0; i < run; ++i, ++p)
                v.U8(uint8_t(p % width * 3 + p / width * 5 + k * 11));
        }
    }
    return v;
}

// `frames` frames of `delay` ticks each that change no pixel: a few bytes
// a frame, however large the picture and long the movie. The header counts
// frames in 16 bits.
inline VidBytes StillMovie(uint16_t width, uint16_t height, uint32_t frames, uint16_t delay)
{
    VidBytes v = VidBytes::Header(uint16_t(frames), width, height);
    v.GreyPalette();
    for (uint32_t i = 0; i < frames; ++i)
        v.Frame(1, delay, {0});
    return v;
}

// The picture an export must hold at each tick that gets one: the 24-bit
// picture after the last frame whose start falls on that tick.
inline std::map<uint32_t, std::vector<uint8_t>> ExpectedPictures(const CVidMovie& movie)
{
    std::map<uint32_t, std::vector<uint8_t>> pictures;
    CFrameRenderer renderer(movie);
    const uint32_t bytes = renderer.Info().biSizeImage;
    auto take = [&](uint32_t tick) {
        DIBSECTION section {};
        GetObjectA(renderer.Bitmap(), int(sizeof section), &section);
        const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
        pictures[tick].assign(bits, bits + bytes);
    };
    if (movie.Frames().Count == 0)
        return pictures;
    take(0);
    for (uint32_t tick = 0; renderer.NextFrame(tick);)
        take(tick);
    return pictures;
}

// All samples of a stream, one after another (a sound stream's track).
inline std::vector<uint8_t> StreamBytes(const CAviReader& reader, size_t stream)
{
    std::vector<uint8_t> bytes, sample;
    for (size_t i = 0; i < reader.Streams()[stream].Samples.size(); ++i) {
        EXPECT_TRUE(reader.ReadSample(stream, i, sample));
        bytes.insert(bytes.end(), sample.begin(), sample.end());
    }
    return bytes;
}

// The sound stream of an export: 8-bit mono PCM at 11025 Hz, one sample a byte.
inline void ExpectExportSoundStream(const AviStreamRead& audio)
{
    EXPECT_EQ(audio.Header.fccType, streamtypeAUDIO);
    EXPECT_EQ(audio.Header.dwScale, 1u);
    EXPECT_EQ(audio.Header.dwRate, 11025u);
    EXPECT_EQ(audio.Header.dwSampleSize, 1u);
    EXPECT_EQ(audio.Header.dwQuality, 0xFFFFFFFFu);
    const WAVEFORMATEX pcm = {WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
    ASSERT_EQ(audio.Format.size(), 18u);
    EXPECT_EQ(std::memcmp(audio.Format.data(), &pcm, 18), 0);
}

// Bottom-up rows to top-down ones (or back).
inline std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& picture, uint32_t stride)
{
    std::vector<uint8_t> flipped(picture.size());
    const size_t rows = picture.size() / stride;
    for (size_t y = 0; y < rows; ++y)
        std::copy_n(picture.begin() + long((rows - 1 - y) * stride), stride, flipped.begin() + long(y * stride));
    return flipped;
}

// A PNG sample decoded into a 24-bit DIB's rows (bottom-up, stride padded
// to 4 bytes, padding 0); empty when it does not decode to width x height.
inline std::vector<uint8_t> PngToDib(const std::vector<uint8_t>& png, uint32_t width, uint32_t height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return {};
    if (image.width != width || image.height != height) {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_BGR;
    const uint32_t stride = DibStride(width, 24);
    std::vector<uint8_t> dib(size_t(stride) * height, 0);
    // A negative row stride makes libpng lay the rows bottom-up.
    if (!png_image_finish_read(&image, nullptr, dib.data(), -int32_t(stride), nullptr))
        return {};
    return dib;
}

// While it lives, writes that would take any file past `bytes` fail (EFBIG)
// instead of raising SIGXFSZ.
class CFileSizeLimit
{
public:
    explicit CFileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_previous);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~CFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_signal);
    }
    CFileSizeLimit(const CFileSizeLimit&) = delete;
    CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;

private:
    rlimit m_previous {};
    void (*m_signal)(int) = nullptr;
};
