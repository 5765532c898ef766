/*
 * Loads a movie and turns its decoded picture into RGBA bytes. Load replaces the movie, the
 * surface and the seeker's hold on them in step, then decodes entry 0. Later entries reach the
 * same surface through DecodeEntry and SeekEntry, and Rgba converts whatever the surface holds
 * when it is called. DecodeAll draws on a picture of its own, so the shown one stays untouched.
 */
#include "web/web_player.h"

#include <cstring>

#include "vid/decode.h"
#include "vid/load_messages.h"

CWebPlayer::CWebPlayer(const CPlaybackServices& services, IWebView& view)
    : m_view(view), m_engine(m_movie, *this, services)
{
}

bool CWebPlayer::Load(uint32_t size, const CFileCopy::Fill& fill, const std::string& name)
{
    m_message.clear();
    if (!IsVidFileName(name)) {
        m_message = kNotVidFileMessage;
        return false;
    }
    if (m_engine.IsPlaying())
        m_engine.Stop(true);
    // The seeker lets go of the movie before the load replaces its frames.
    m_seeker.Reset(nullptr);
    m_surface.reset();
    const VidLoadResult result = m_movie.LoadFilled(size, fill);
    bool ok = result.Status == VidLoadStatus::Ok;
    m_message = LoadFailureMessage(result, name);
    if (ok) {
        m_message = RefuseOversizedMovie(m_movie, name);
        ok = m_message.empty();
    }
    m_engine.MovieLoaded();
    // Made after a failed load too: with no file loaded, Width and Height give 320 and 200.
    m_surface = std::make_unique<CPictureSurface>(Width(), Height());
    m_surface->Create(Width(), Height());
    m_seeker.Reset(ok ? &m_movie : nullptr);
    if (!ok)
        return false;
    if (FrameCount() != 0)
        DecodeEntry(0);
    return true;
}

void CWebPlayer::DecodeEntry(uint32_t index)
{
    if (m_surface)
        m_seeker.Decode(index, *m_surface, *m_surface);
}

void CWebPlayer::SeekEntry(uint32_t index)
{
    if (m_surface)
        m_seeker.Seek(index, *m_surface, *m_surface);
}

const uint8_t* CWebPlayer::Rgba(bool negative)
{
    if (!m_surface || m_surface->Bits() == nullptr)
        return nullptr;
    const uint32_t width = m_surface->Width();
    const uint32_t height = m_surface->Height();
    m_rgba.resize(size_t(width) * height * 4);
    // One RGBA colour per index, then one lookup per pixel.
    uint8_t colours[256][4];
    const RGBQUAD* table = m_surface->ColorTable();
    for (int i = 0; i < 256; ++i) {
        // In the negative a red of 200 becomes 55; alpha stays 255 either way.
        colours[i][0] = uint8_t(negative ? 255 - table[i].rgbRed : table[i].rgbRed);
        colours[i][1] = uint8_t(negative ? 255 - table[i].rgbGreen : table[i].rgbGreen);
        colours[i][2] = uint8_t(negative ? 255 - table[i].rgbBlue : table[i].rgbBlue);
        colours[i][3] = 255;
    }
    uint8_t* out = m_rgba.data();
    for (uint32_t y = 0; y < height; ++y) {
        // Source rows lie Stride bytes apart, while the output is packed without gaps.
        const uint8_t* row = m_surface->Bits() + size_t(y) * m_surface->Stride();
        for (uint32_t x = 0; x < width; ++x, out += 4)
            std::memcpy(out, colours[row[x]], 4);
    }
    return m_rgba.data();
}

uint32_t CWebPlayer::DecodeAll(uint32_t rounds) const
{
    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    uint32_t sum = 0;
    for (uint32_t r = 0; r < rounds; ++r) {
        CPictureSurface picture(Width(), Height());
        picture.Create(Width(), Height());
        for (uint32_t i = 0; i < frames.Count; ++i)
            ::DecodeEntry(frames[i], picture);
        // A width of 0 would make the remainder below divide by zero.
        if (picture.Bits() == nullptr || Width() == 0)
            continue;
        // Samples one pixel per row along a wrapping diagonal: at width 320, row 321 reads column
        // 1.
        for (uint32_t y = 0; y < Height(); ++y)
            sum = sum * 31 + picture.Bits()[size_t(y) * picture.Stride() + y % Width()];
    }
    return sum;
}
