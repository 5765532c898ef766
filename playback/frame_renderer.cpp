#include "playback/frame_renderer.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "vid/decode.h"

CFrameRenderer::CFrameRenderer(const CVidMovie& movie)
    : m_surface(movie.File().Width(), movie.File().Height()), m_movie(&movie)
{
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    m_info = DibHeader(width, height, 24);  // bottom-up, as AVI frames are stored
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

namespace {

// Eight pixels' BGR bytes, in the low 24 bits of their table entries, as
// three 8-byte words.
inline void PackEight(const uint64_t* lut, uint64_t in, uint64_t (&packed)[3])
{
    const uint64_t p0 = lut[in & 255], p1 = lut[(in >> 8) & 255], p2 = lut[(in >> 16) & 255];
    const uint64_t p3 = lut[(in >> 24) & 255], p4 = lut[(in >> 32) & 255], p5 = lut[(in >> 40) & 255];
    const uint64_t p6 = lut[(in >> 48) & 255], p7 = lut[in >> 56];
    packed[0] = p0 | p1 << 24 | p2 << 48;
    packed[1] = p2 >> 16 | p3 << 8 | p4 << 32 | p5 << 56;
    packed[2] = p5 >> 8 | p6 << 16 | p7 << 40;
}

// Writes 24 bytes at `to`, past the caches where the processor can.
inline void StreamTwentyFour(uint8_t* to, const uint64_t (&packed)[3])
{
#if defined(__x86_64__)
    // Rows start 4 bytes apart at least: 8-byte stores only where aligned.
    if ((reinterpret_cast<uintptr_t>(to) & 7) == 0) {
        for (int i = 0; i < 3; ++i)
            _mm_stream_si64(reinterpret_cast<long long*>(to + 8 * i), static_cast<long long>(packed[i]));
    } else {
        for (int i = 0; i < 3; ++i) {
            _mm_stream_si32(reinterpret_cast<int*>(to + 8 * i), static_cast<int>(uint32_t(packed[i])));
            _mm_stream_si32(reinterpret_cast<int*>(to + 8 * i + 4), static_cast<int>(uint32_t(packed[i] >> 32)));
        }
    }
#else
    std::memcpy(to, packed, sizeof packed);
#endif
}

template <bool Streaming>
void ConvertRows(const uint8_t* source, size_t sourceStride, const RGBQUAD* colours, uint32_t width, uint32_t height,
                 uint32_t first, uint32_t end, uint8_t* bits, size_t stride)
{
    // Three 8-byte stores per eight pixels: a store per pixel is what
    // limits a conversion of one table load per pixel.
    uint64_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = colours[i].rgbBlue | (colours[i].rgbGreen << 8) | (uint32_t(colours[i].rgbRed) << 16);
    for (uint32_t y = first; y < end && y < height; ++y) {
        const uint8_t* from = source + size_t(y) * sourceStride;
        uint8_t* to = bits + size_t(height - 1 - y) * stride;  // bottom-up
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8, from += 8, to += 24) {
            uint64_t in;
            std::memcpy(&in, from, 8);
            uint64_t packed[3];
            PackEight(lut, in, packed);
            if constexpr (Streaming)
                StreamTwentyFour(to, packed);
            else
                std::memcpy(to, packed, sizeof packed);
        }
        // The rest one by one, so that the row's padding stays untouched.
        for (; x < width; ++x, ++from, to += 3) {
            const uint64_t c = lut[*from];
            to[0] = uint8_t(c);
            to[1] = uint8_t(c >> 8);
            to[2] = uint8_t(c >> 16);
        }
    }
#if defined(__x86_64__)
    if constexpr (Streaming)
        _mm_sfence();  // streamed stores are seen by other cores only after it
#endif
}

}  // namespace

void ConvertRowsTo24Bit(const uint8_t* source, size_t sourceStride, const RGBQUAD* colours, uint32_t width,
                        uint32_t height, uint32_t first, uint32_t end, uint8_t* bits, size_t stride, bool streaming)
{
    if (streaming)
        ConvertRows<true>(source, sourceStride, colours, width, height, first, end, bits, stride);
    else
        ConvertRows<false>(source, sourceStride, colours, width, height, first, end, bits, stride);
}

void CFrameRenderer::ConvertTo24Bit(bool whole)
{
    if (!m_converting || !m_bitmap || m_surface.Bits() == nullptr)
        return;
    // Rows the surface did not change still match their converted copy.
    CPictureSurface::RowRange changed = m_surface.TakeChangedRows();
    if (whole)
        changed = {0, m_surface.Height()};
    ConvertRowsTo24Bit(m_surface.Bits(), m_surface.Stride(), m_surface.ColorTable(), m_surface.Width(),
                       m_surface.Height(), changed.First, changed.End, m_bitmap->Bits(), m_bitmap->Stride());
}

void CFrameRenderer::SetConverting(bool on)
{
    // The section may have been written, and the changed rows taken, meanwhile.
    const bool catchUp = on && !m_converting;
    m_converting = on;
    if (catchUp)
        ConvertTo24Bit(true);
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
