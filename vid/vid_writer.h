#pragma once
// The .vid writer: pictures, palettes, delays and sound in, file bytes out.
// Each frame is coded by CVidFrameCoder (frame_coder.h) in whichever of the
// three codings takes the fewest bytes; the writer lays out the file around
// it: header, palette blocks, and sound placed so that a reader times every
// frame exactly by its delay while the track holds the input sound byte for
// byte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vid/vid_blocks.h"

class CVidFrameCoder;

// One colour of a picture's palette, 8 bits per channel.
struct VidColor
{
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
};

// One frame's picture: Width x Height palette indexes, row-major, top row
// first, and the colours they index (at most 256; missing ones are black).
struct VidPicture
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;
    std::vector<VidColor> Palette;
};

// The 6-bit intensity stored for an 8-bit one: the nearest of the values a
// reader shows (intensity x 4), so 8-bit colours that came out of a .vid
// movie go back in unchanged.
inline uint8_t VidIntensity(uint8_t value) { return value >= 250 ? uint8_t(63) : uint8_t((value + 2) / 4); }

enum class VidWriteStatus : uint32_t
{
    Ok = 0,
    TooManyFrames,  // more than 65535 frames
    BadPictureSize,  // a width or height of 0 or above 65535
    SizeMismatch,  // a picture of another size than the first
    BadPixelCount,  // Pixels does not hold Width x Height indexes
    PaletteTooLarge,  // more than 256 colours
    TooLong,  // longer than a reader can time, or a file of 4 GiB or more
    NoFrames,  // Finish before any frame
    Finished,  // AddFrame or Finish after Finish
    OutOfMemory,
};

struct VidWriteResult
{
    VidWriteStatus Status = VidWriteStatus::Ok;
    std::string Message;  // empty when Ok
    bool Ok() const { return Status == VidWriteStatus::Ok; }
};

// Frames and file bytes (headers included) of one coding.
struct VidCodingStats
{
    uint32_t Frames = 0;
    uint64_t Bytes = 0;
};

struct VidWriteStats
{
    VidCodingStats Run;  // kind 3
    VidCodingStats Delta;  // kind 1
    VidCodingStats DeltaFromRow;  // kind 4
    uint32_t PaletteBlocks = 0;
    uint64_t DurationSamples = 0;  // end of the last frame, or of the sound if it lasts longer
};

// Writes one movie. Give frames in order with AddFrame, then Finish. A refused
// frame is not added; the movie so far stays as it was.
class CVidWriter
{
public:
    // baseDelay: ticks added to every frame's delay, kept in the header.
    // sound: 8-bit unsigned mono samples at 11025 per second, may be empty.
    CVidWriter(uint16_t baseDelay, std::vector<uint8_t> sound);
    CVidWriter(const CVidWriter&) = delete;
    CVidWriter& operator=(const CVidWriter&) = delete;
    ~CVidWriter();

    // Adds a frame shown for baseDelay + delay ticks (185 samples each),
    // with the sound that plays meanwhile before it, and a palette block
    // first when its palette differs from the one in force.
    VidWriteResult AddFrame(const VidPicture& picture, uint16_t delay);
    // Adds the sound left after the last frame and, if asked, an end marker,
    // and hands over the file's bytes. The writer is empty afterwards.
    VidWriteResult Finish(bool endMarker, std::vector<uint8_t>& file);

    const VidWriteStats& Stats() const { return m_stats; }

private:
    // Where the file ended, to take a refused addition back to.
    struct Mark
    {
        size_t Bytes;
        uint64_t SoundDone;
    };

    VidWriteResult CheckFrame(const VidPicture& picture, uint64_t end) const;
    VidWriteResult PrepareCoder(uint32_t width, uint32_t height);
    static void StoredPalette(const std::vector<VidColor>& colors, uint8_t (&palette)[768]);
    void AppendSound(uint64_t end);
    void CountFrame(VidBlockKind kind, size_t bytes);
    Mark MarkEnd() const;
    VidWriteResult KeepIfItFits(const Mark& mark);

    uint16_t m_baseDelay;
    std::vector<uint8_t> m_sound;
    uint64_t m_soundDone = 0;  // samples already written
    uint64_t m_timeline = 0;  // samples up to the end of the last frame
    uint32_t m_frames = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    bool m_hasPalette = false;
    uint8_t m_palette[768] {};  // 6-bit palette in force
    std::vector<uint8_t> m_previous;
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<CVidFrameCoder> m_coder;
    VidWriteStats m_stats;
    bool m_finished = false;  // Finish has handed the file out
};
