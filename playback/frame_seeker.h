#pragma once
// The one way to reach any frame of a movie quickly. A delta-coded picture
// can only be rebuilt by decoding every frame before it, in order, each after
// its palette; the seeker keeps a copy of the 8-bit picture and of the
// palette in force every Interval() frames, taken while frames are decoded
// forward through it, so that reaching frame N replays only the frames from
// the nearest checkpoint at or before N. The pictures and palettes it gives
// are those of a replay from the first frame onto a fresh picture.
//
// How to use it (the player's view, the frame renderer, a demuxer alike):
//
//     CPictureSurface picture(width, height);
//     picture.Create(width, height);            // a fresh picture
//     CFrameSeeker seeker;
//     seeker.Reset(&movie);                     // after every load
//     seeker.Decode(0, picture, picture);       // play forward: 0, 1, 2, ...
//     seeker.Seek(n, picture, picture);         // any entry n, back or ahead
//
// The sink is what takes the writes and the picture is what they land in:
// the same CPictureSurface, or a view and the surface it writes to. Whenever
// the caller makes its picture fresh again (all pixels 0, no palette), it
// calls PictureRenewed. Decoding an entry past its predecessor in any other
// way is fine: the seeker only stops taking checkpoints from that picture.
// No Qt; one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "playback/picture_surface.h"
#include "vid/movie.h"

class CFrameSeeker
{
public:
    // Checkpoints use at most the larger of these two of memory.
    static constexpr uint64_t kMinBudgetBytes = 16u << 20;
    static constexpr uint32_t kBudgetPercentOfFile = 5;
    // Never closer together than this many frames, so that a short movie
    // does not copy its picture every few frames. A step back then replays
    // at most K - 1 frames: bench_move_back measured 0.05 to 0.09 ms on
    // full-change 320 x 200 frames at K = 39, far below its 5 ms limit.
    static constexpr uint32_t kMinInterval = 32;

    CFrameSeeker() = default;
    CFrameSeeker(const CFrameSeeker&) = delete;
    CFrameSeeker& operator=(const CFrameSeeker&) = delete;

    // Forgets every checkpoint and takes this movie (loaded, or null for
    // none), whose picture is taken to be fresh. The movie must stay loaded
    // while the seeker is used.
    void Reset(const CVidMovie* movie);
    // The caller made its picture fresh again.
    void PictureRenewed();

    // Decodes entry `index` (its palette, then its frame) into `sink`, and
    // takes a checkpoint from `picture` when one is due there.
    void Decode(uint32_t index, IPixelSink& sink, const CPictureSurface& picture);
    // Brings the picture to entry `index`: from the nearest checkpoint at or
    // before it, or from where the picture already is when that is nearer,
    // or else from the first entry. Indexes past the table do nothing.
    void Seek(uint32_t index, IPixelSink& sink, const CPictureSurface& picture);

    // Frames between checkpoints (0 without a movie).
    uint32_t Interval() const { return m_interval; }
    uint32_t CheckpointCount() const { return m_taken; }
    uint64_t CheckpointBytes() const { return uint64_t(m_taken) * m_pictureBytes; }

private:
    struct Checkpoint
    {
        std::unique_ptr<uint8_t[]> Pixels;  // width x height, row-major, no padding
        const CVidPaletteBlock* Palette = nullptr;
    };
    // m_chain when the picture is fresh, and when it is no replay from a
    // fresh picture.
    static constexpr int64_t kFresh = -1;
    static constexpr int64_t kUnknown = -2;

    void Take(uint32_t index, const CPictureSurface& picture);
    void Restore(const Checkpoint& checkpoint, IPixelSink& sink) const;

    const CVidMovie* m_movie = nullptr;
    uint32_t m_interval = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    size_t m_pictureBytes = 0;
    // Checkpoint c holds the picture after entry (c + 1) * m_interval - 1.
    std::vector<Checkpoint> m_checkpoints;
    uint32_t m_taken = 0;
    // The last entry decoded into the picture in one unbroken replay from a
    // fresh picture, or kFresh, or kUnknown.
    int64_t m_chain = kFresh;
    // Entry 0 brings a palette and writes every pixel.
    bool m_firstRenews = false;
};
