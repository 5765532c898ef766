#pragma once
// One movie in a page: the core's reader, assembly, frame seeker and picture
// surface behind the <quenlo-player> element, with the picture handed out as
// RGBA pixels for a canvas. Plain C++ (no Emscripten), so that the native
// peer in bench/ runs the very same code.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playback/frame_seeker.h"
#include "playback/picture_surface.h"
#include "vid/movie.h"

class CWebPlayer
{
public:
    CWebPlayer() = default;
    CWebPlayer(const CWebPlayer&) = delete;
    CWebPlayer& operator=(const CWebPlayer&) = delete;

    // The player's open path for a file called `name` whose bytes are these
    // (none: the file could not be read): a name that is not a .vid name is
    // refused and the loaded movie stays; otherwise the movie is replaced,
    // and on success the first frame is decoded. False with Message() set to
    // the desktop player's text when it failed.
    bool Load(const uint8_t* bytes, uint32_t size, const std::string& name);
    const std::string& Message() const { return m_message; }
    bool IsLoaded() const { return m_movie.File().IsLoaded(); }

    const CVidMovie& Movie() const { return m_movie; }
    uint16_t Width() const { return m_movie.File().Width(); }
    uint16_t Height() const { return m_movie.File().Height(); }
    uint32_t FrameCount() const { return m_movie.Frames().Count; }

    // Decodes entry `index` after the one on the picture (playing forward).
    void Decode(uint32_t index);
    // Brings the picture to entry `index`, from wherever it is.
    void Seek(uint32_t index);
    // The picture as RGBA rows, top row first, through the colour table (or
    // its negative, 255 - v per channel, as the desktop view paints it);
    // valid until the next call or load. Null without a picture.
    const uint8_t* Rgba(bool negative);

    // Decodes every entry of the loaded movie in order onto a fresh picture,
    // `rounds` times: the decoding benchmark's work, the same here and natively.
    // Returns a checksum of the last picture, so that nothing is left out.
    uint32_t DecodeAll(uint32_t rounds);

private:
    CVidMovie m_movie;
    std::unique_ptr<CPictureSurface> m_surface;
    CFrameSeeker m_seeker;
    std::vector<uint8_t> m_rgba;
    std::string m_message;
};
