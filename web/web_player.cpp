#include "web/web_player.h"

#include "vid/decode.h"
#include "vid/load_messages.h"

bool CWebPlayer::Load(const uint8_t* bytes, uint32_t size, const std::string& name)
{
    m_message.clear();
    if (!IsVidFileName(name)) {
        m_message = kNotVidFileMessage;
        return false;
    }
    m_seeker.Reset(nullptr);
    m_surface.reset();
    const VidLoadResult result = m_movie.LoadBytes(bytes, size);
    if (result.Status != VidLoadStatus::Ok) {
        m_message = LoadFailureMessage(result, name);
        return false;
    }
    m_surface = std::make_unique<CPictureSurface>(Width(), Height());
    m_surface->Create(Width(), Height());
    m_seeker.Reset(&m_movie);
    if (FrameCount() != 0)
        m_seeker.Decode(0, *m_surface, *m_surface);
    return true;
}

void CWebPlayer::Decode(uint32_t index)
{
    if (m_surface && index < FrameCount())
        m_seeker.Decode(index, *m_surface, *m_surface);
}

void CWebPlayer::Seek(uint32_t index)
{
    if (m_surface && index < FrameCount())
        m_seeker.Seek(index, *m_surface, *m_surface);
}

const uint8_t* CWebPlayer::Rgba(bool negative)
{
    if (!m_surface || m_surface->Bits() == nullptr)
        return nullptr;
    const uint32_t width = m_surface->Width();
    const uint32_t height = m_surface->Height();
    m_rgba.resize(size_t(width) * height * 4);
    // One 32-bit RGBA word per colour, then one lookup per pixel.
    uint8_t colours[256][4];
    const RGBQUAD* table = m_surface->ColorTable();
    const uint8_t flip = negative ? 255 : 0;
    for (int i = 0; i < 256; ++i) {
        colours[i][0] = uint8_t(table[i].rgbRed ^ flip);
        colours[i][1] = uint8_t(table[i].rgbGreen ^ flip);
        colours[i][2] = uint8_t(table[i].rgbBlue ^ flip);
        colours[i][3] = 255;
    }
    uint8_t* out = m_rgba.data();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = m_surface->Bits() + size_t(y) * m_surface->Stride();
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint8_t* c = colours[row[x]];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out[3] = c[3];
        }
    }
    return m_rgba.data();
}

uint32_t CWebPlayer::DecodeAll(uint32_t rounds)
{
    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    uint32_t sum = 0;
    for (uint32_t r = 0; r < rounds; ++r) {
        CPictureSurface picture(Width(), Height());
        picture.Create(Width(), Height());
        for (uint32_t i = 0; i < frames.Count; ++i)
            DecodeEntry(frames[i], picture);
        if (picture.Bits() != nullptr)
            for (uint32_t y = 0; y < Height(); ++y)
                sum = sum * 31 + picture.Bits()[size_t(y) * picture.Stride() + y % (Width() ? Width() : 1)];
    }
    return sum;
}
