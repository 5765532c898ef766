#pragma once
// The movie model: the reader's blocks turned into a frame table and one
// continuous sound track. Times are sample offsets into the track (8-bit
// mono, 11025 samples per second); one delay tick is 185 samples.
#include <cstdint>
#include <string>

#include "vid/grow_array.h"
#include "vid/vid_file.h"

constexpr uint32_t kSamplesPerSecond = 11025;
constexpr uint32_t kSamplesPerTick = 185;
// The track is prepared at this size before the walk (about 285 seconds).
constexpr uint32_t kInitialTrackBytes = 3u * 1024 * 1024;
// The track never grows past this (about 6.7 hours of sound): a forged file
// with huge delays must not make us allocate gigabytes of silence.
constexpr uint32_t kMaxTrackBytes = 1u << 28;
// Value of the track where no sound chunk lays anything.
constexpr uint8_t kSilence = 127;

// Milliseconds from a sample offset. In 64 bits: the product passes 32 bits
// from 107,374,183 samples (2 h 42 min) on.
inline uint64_t MsFromOffset(uint64_t offset) { return offset * 40 / 441; }

// "m:ss.s": a time in samples of the sound track, to the tenth of a second
// below it (the player's position pane and the web element's time).
std::string PositionText(uint64_t samples);

// Growable byte buffer: the sound track.
class CByteBuffer
{
public:
    CByteBuffer() { Reserve(10); }
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;
    ~CByteBuffer() { delete[] Data; }

    bool Reserve(uint32_t n);
    void Clear();
    // Sets Length to n; with fill, bytes from the old Length up take value.
    bool Resize(uint32_t n, uint8_t value, bool fill);

    uint8_t* Data = nullptr;
    uint32_t Length = 0;
    uint32_t Capacity = 0;
};

// One entry of the frame table. Its pointers are valid while the movie stays
// loaded: blocks belong to the reader, the track to the movie.
class CMovieFrame
{
public:
    virtual ~CMovieFrame() = default;

    uint32_t Number = 0;  // 1-based, in file order (a file may hold more than 65535)
    const CVidFrameBlock* Block = nullptr;
    const CVidPaletteBlock* Palette = nullptr;  // applied before Block; may be null
    const CByteBuffer* Track = nullptr;
    uint64_t Start = 0;  // samples; 64-bit, as forged delays may pass 2^32
    uint64_t End = 0;  // samples
};

enum class VidSound : uint8_t
{
    Assemble,
    Skip,
};

class CVidMovie
{
public:
    CVidMovie() { m_frames.Reserve(10); }
    CVidMovie(const CVidMovie&) = delete;
    CVidMovie& operator=(const CVidMovie&) = delete;
    virtual ~CVidMovie() = default;

    // Reset, load the file, and on Ok assemble. Returns the reader's result.
    VidLoadResult Load(const char* path);
    // The same for bytes in memory (see CVidFile::LoadBytes). With
    // VidSound::Skip the track is not made (it stays empty): the frames'
    // times are the same, and a caller that shows pictures only saves the
    // track's memory (up to kMaxTrackBytes, however little sound the file has).
    VidLoadResult LoadBytes(const uint8_t* bytes, uint32_t size, VidEnding ending = VidEnding::Whole,
                            VidSound sound = VidSound::Assemble);
    // The same for the bytes of a stream put straight into the reader's
    // copy (see CVidFile::LoadFilled).
    VidLoadResult LoadFilled(uint32_t size, const CFileCopy::Fill& fill, VidEnding ending = VidEnding::Whole);
    // Empties the frame table and the reader; the track's bytes stay.
    void Reset();

    const CVidFile& File() const { return m_file; }
    const CGrowArray<CMovieFrame>& Frames() const { return m_frames; }
    const CByteBuffer& SoundTrack() const { return m_track; }
    bool HasSound() const { return m_hasSound; }

private:
    void Assemble(VidSound sound = VidSound::Assemble);
    // The track's length that Assemble will come to (uncapped).
    uint64_t TrackLength() const;
    // Makes the track at least `end` bytes long, new bytes silent; false when
    // it would pass kMaxTrackBytes or the memory can't be had.
    bool EnsureTrack(uint64_t end);
    // Room for `end` bytes, without touching the length; false past
    // kMaxTrackBytes or without memory.
    bool EnsureTrackRoom(uint64_t end);
    // Copies `count` samples into the track at `at`, making it that long at
    // least (bytes between silent); false, and nothing laid, when it can't.
    bool LaySound(uint64_t at, const uint8_t* samples, uint32_t count);
    // How many blocks ahead a walk over the blocks asks for their bytes.
    static constexpr uint32_t kAhead = 16;

    CVidFile m_file;
    CGrowArray<CMovieFrame> m_frames;
    CByteBuffer m_track;
    bool m_hasSound = false;
};
