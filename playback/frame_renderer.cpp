#include "playback/frame_renderer.h"

#include <cstring>

#include "vid/decode.h"

CFrameRenderer::CFrameRenderer(const CVidMovie& movie)
    : m_surface(movie.File().Width(), movie.File().Height()), m_movie(&movie)
{
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    m_info = DibHeader(width, height, 24);   // bottom-up, as AVI frames are stored
    m_info.biXPelsPerMeter = 10000;
    m_info.biYPelsPerMeter = 10000;
    m_surface.Create(width, height);
    m_bitmap = CDibSection::Create(m_info);
    RenderCurrent();
}

void CFrameRenderer::RenderCurrent()
{
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    if (m_position >= frames.Count)
        return;
    if (m_seeker)
        m_seeker->Decode(m_position, m_surface, m_surface);
    else
        DecodeEntry(frames[m_position], m_surface);
    ConvertTo24Bit();
}

void ConvertRowsTo24Bit(const uint8_t* source, size_t sourceStride, const RGBQUAD* colours, uint32_t width,
                        uint32_t height, uint32_t first, uint32_t end, uint8_t* bits, size_t stride)
{
    // Each index maps to its BGR bytes, packed so one 4-byte store writes a
    // pixel; the stray fourth byte is overwritten by the next pixel.
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = colours[i].rgbBlue | (colours[i].rgbGreen << 8) | (uint32_t(colours[i].rgbRed) << 16);
    for (uint32_t y = first; y < end && y < height; ++y) {
        const uint8_t* from = source + size_t(y) * sourceStride;
        uint8_t* to = bits + size_t(height - 1 - y) * stride;   // bottom-up
        uint32_t x = 0;
        for (; x + 1 < width; ++x)
            std::memcpy(to + 3 * x, &lut[from[x]], 4);
        if (x < width) {
            const uint32_t c = lut[from[x]];
            to[3 * x] = uint8_t(c);
            to[3 * x + 1] = uint8_t(c >> 8);
            to[3 * x + 2] = uint8_t(c >> 16);
        }
    }
}

void CFrameRenderer::ConvertTo24Bit()
{
    if (!m_converting || !m_bitmap || m_surface.Bits() == nullptr)
        return;
    // Rows the surface did not change still match their converted copy.
    const CPictureSurface::RowRange changed = m_surface.TakeChangedRows();
    ConvertRowsTo24Bit(m_surface.Bits(), m_surface.Stride(), m_surface.ColorTable(), m_surface.Width(),
                       m_surface.Height(), changed.First, changed.End, m_bitmap->Bits(), m_bitmap->Stride());
}

void CFrameRenderer::SetConverting(bool on)
{
    m_converting = on;
    ConvertTo24Bit();
}

bool CFrameRenderer::NextFrame(uint32_t& startTick)
{
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    if (m_position >= frames.Count || m_position + 1 == frames.Count) {
        m_position = frames.Count;
        return false;
    }
    ++m_position;
    startTick = frames[m_position].Start / kSamplesPerTick;
    RenderCurrent();
    return true;
}

uint32_t CFrameRenderer::TotalTicks() const
{
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    return frames.Count == 0 ? 0 : frames[frames.Count - 1].End / kSamplesPerTick;
}

void CFrameRenderer::Rewind()
{
    // A fresh picture, as at construction: the first frame may paint only
    // some pixels and bring no palette, and must not show the last one's.
    m_surface.Create(m_surface.Width(), m_surface.Height());
    if (m_seeker)
        m_seeker->PictureRenewed();
    m_position = 0;
    RenderCurrent();
}

void CFrameRenderer::MoveTo(uint32_t position)
{
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    if (frames.Count == 0)
        return;
    if (position >= frames.Count)
        position = frames.Count - 1;
    if (m_seeker && position == m_position)
        return;
    if (!m_seeker || position < m_position) {
        m_surface.Create(m_surface.Width(), m_surface.Height());
        if (!m_seeker) {
            m_seeker = std::make_unique<CFrameSeeker>();
            m_seeker->Reset(m_movie);
        } else {
            m_seeker->PictureRenewed();
        }
    }
    m_seeker->Seek(position, m_surface, m_surface);
    m_position = position;
    ConvertTo24Bit();
}
