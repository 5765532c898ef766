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

void CFrameRenderer::ConvertTo24Bit()
{
    const uint8_t* source = m_surface.Bits();
    if (!m_bitmap || source == nullptr)
        return;
    const uint32_t width = m_surface.Width();
    const uint32_t height = m_surface.Height();
    const uint32_t sourceStride = m_surface.Stride();
    const uint32_t stride = m_bitmap->Stride();
    // Each index maps to its BGR bytes, packed so one 4-byte store writes a
    // pixel; the stray fourth byte is overwritten by the next pixel.
    uint32_t lut[256];
    const RGBQUAD* colors = m_surface.ColorTable();
    for (int i = 0; i < 256; ++i)
        lut[i] = colors[i].rgbBlue | (colors[i].rgbGreen << 8) | (uint32_t(colors[i].rgbRed) << 16);
    uint8_t* bits = m_bitmap->Bits();
    // Rows the surface did not change still match their converted copy.
    const CPictureSurface::RowRange changed = m_surface.TakeChangedRows();
    for (uint32_t y = changed.First; y < changed.End && y < height; ++y) {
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
