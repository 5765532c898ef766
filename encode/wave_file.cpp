#include "encode/wave_file.h"

#include <algorithm>
#include <cstring>

#include "encode/movie_sound.h"
#include "platform/input_file.h"

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t U32(const uint8_t* p) { return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16; }

const char* FormatName(uint16_t tag)
{
    switch (tag) {
    case 2:
        return " (ADPCM)";
    case 3:
        return " (IEEE float)";
    case 6:
        return " (A-law)";
    case 7:
        return " (mu-law)";
    case 0x55:
        return " (MP3)";
    default:
        return "";
    }
}

}  // namespace

bool ReadWaveAsMovieSound(const std::string& path, std::vector<uint8_t>& samples, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadInputFile(path, bytes, error))
        return false;
    const std::string name = "\"" + path + "\"";
    // The tool hands what this reader refuses to GStreamer, and says this only when that fails too.
    const std::string usable =
        "; neither quenlo-tool's own reader (PCM of 8 or 16 bits, mono or stereo) nor the installed GStreamer plugins "
        "decode it.";
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = name + " is not a WAVE file.";
        return false;
    }

    // Chunks: a four-letter id, a 32-bit size, the data, a pad byte to an even size.
    const uint8_t* format = nullptr;
    uint32_t formatSize = 0;
    const uint8_t* data = nullptr;
    uint64_t dataSize = 0;
    for (size_t at = 12; at + 8 <= bytes.size() && data == nullptr;) {
        const uint8_t* chunk = bytes.data() + at;
        const uint64_t size = U32(chunk + 4);
        const uint64_t available = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size <= available) {
            format = chunk + 8;
            formatSize = uint32_t(size);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Writers that stream often leave the size unset: take what is there.
            data = chunk + 8;
            dataSize = std::min(size, available);
        }
        at += 8 + size + (size & 1);
    }
    if (format == nullptr || formatSize < 16 || data == nullptr) {
        error = name + " has no " + (format == nullptr || formatSize < 16 ? "sound format" : "sound data") + usable;
        return false;
    }
    uint16_t tag = U16(format);
    const uint16_t channels = U16(format + 2);
    const uint32_t rate = U32(format + 4);
    const uint16_t bits = U16(format + 14);
    // An extensible format names the real one in the first two bytes of its sub-format.
    if (tag == kFormatExtensible && formatSize >= 40)
        tag = U16(format + 24);
    if (tag != kFormatPcm) {
        error = name + " holds sound in WAVE format " + std::to_string(tag) + FormatName(tag) + usable;
        return false;
    }
    if (bits != 8 && bits != 16) {
        error = name + " has " + std::to_string(bits) + "-bit samples" + usable;
        return false;
    }
    if (channels != 1 && channels != 2) {
        error = name + " has " + std::to_string(channels) + " channels" + usable;
        return false;
    }
    const uint32_t frameBytes = channels * bits / 8u;
    const size_t frames = size_t(dataSize / frameBytes);
    // Mixed down to mono (-1..1) and converted piece by piece: the sound
    // is never held whole in floats.
    CMovieSoundConverter converter;
    if (!converter.Begin(frames, rate, name, error))
        return false;
    constexpr size_t kPiece = size_t(1) << 16;
    std::vector<float> mono(std::min(frames, kPiece));
    for (size_t start = 0; start < frames; start += kPiece) {
        const size_t count = std::min(kPiece, frames - start);
        for (size_t f = 0; f < count; ++f) {
            const uint8_t* p = data + (start + f) * frameBytes;
            float sum = 0;
            for (uint16_t c = 0; c < channels; ++c)
                sum += bits == 8 ? float(p[c] - 128) / 128.0f : float(int16_t(U16(p + 2 * c))) / 32768.0f;
            mono[f] = sum / float(channels);
        }
        if (!converter.Add(mono.data(), count, start + count == frames, error))
            return false;
    }
    samples = std::move(converter.Samples());
    return true;
}
