#pragma once
// Renders a movie's frame table, one entry after another, into a 24-bit
// bottom-up DIB section (BGR, rows padded to 4 bytes): the form in which the
// export writes video frames. It decodes into a picture surface of its own.
#include <cstdint>
#include <memory>

#include "platform/dib.h"
#include "playback/frame_seeker.h"
#include "playback/picture_surface.h"
#include "vid/movie.h"

class CFrameRenderer
{
public:
    // Builds both pictures and renders the first entry. The movie must
    // outlive the renderer and stay loaded while it is used.
    explicit CFrameRenderer(const CVidMovie& movie);
    CFrameRenderer(const CFrameRenderer&) = delete;
    CFrameRenderer& operator=(const CFrameRenderer&) = delete;

    // Decodes the entry at Position() and converts the picture to 24 bits.
    void RenderCurrent();
    // Moves to the next entry and renders it, giving its start tick (Start /
    // 185); false, with nothing rendered, when there is no next entry. A tick
    // of 0 is an ordinary tick here, not the end.
    bool NextFrame(uint32_t& startTick);
    // End of the last entry in ticks; 0 for an empty table.
    uint32_t TotalTicks() const;
    // Back to the first entry, rendered again on a fresh picture.
    void Rewind();
    // Renders the entry at `position` (clamped to the last one) through a
    // frame seeker: on from the current entry when it lies ahead, else from
    // the nearest checkpoint, on a fresh picture. Entries passed over are
    // decoded but converted only once, at the end.
    void MoveTo(uint32_t position);

    // Off: frames are only decoded, and the 24-bit section waits (for a
    // caller that converts the 8-bit picture itself, and may convert into
    // Section() meanwhile); on again, it is converted whole.
    void SetConverting(bool on);
    // While converting is off: the rows of the 8-bit picture changed since
    // the last call, and the section to convert into.
    CPictureSurface::RowRange TakeChangedRows() { return m_surface.TakeChangedRows(); }
    CDibSection* Section() { return m_converting ? nullptr : m_bitmap.get(); }

    // The 24-bit section; null when its memory could not be had.
    HBITMAP Bitmap() const { return m_bitmap.get(); }
    const BITMAPINFOHEADER& Info() const { return m_info; }
    const CPictureSurface& Surface() const { return m_surface; }
    uint32_t Position() const { return m_position; }
    const CVidMovie& Movie() const { return *m_movie; }

private:
    // The rows changed since the last conversion, or with `whole` all rows.
    void ConvertTo24Bit(bool whole = false);

    BITMAPINFOHEADER m_info {};
    CPictureSurface m_surface;
    const CVidMovie* m_movie;
    uint32_t m_position = 0;
    std::unique_ptr<CDibSection> m_bitmap;
    bool m_converting = true;
    // Made by the first MoveTo, and from then on every entry is decoded
    // through it; rendering in order alone keeps no checkpoints.
    std::unique_ptr<CFrameSeeker> m_seeker;
};

// Rows [first, end) of an 8-bit top-down picture through its colours as the
// 24-bit bottom-up BGR rows of the renderer's section (rows `stride` bytes
// apart, their padding untouched). `streaming` writes them past the caches,
// for pictures that another core reads next, straight to a file: the cache
// lines would otherwise travel from core to core twice per picture.
void ConvertRowsTo24Bit(const uint8_t* source, size_t sourceStride, const RGBQUAD* colours, uint32_t width,
                        uint32_t height, uint32_t first, uint32_t end, uint8_t* bits, size_t stride,
                        bool streaming = false);
