#pragma once
// One movie in a page: the core's reader, assembly, frame seeker, picture
// surface and playback engine behind the <quenlo-player> element, with the
// picture handed out as RGBA pixels for a canvas. Plain C++ (no Emscripten):
// the page's clock, timer and sound come in as the engine's services, so the
// native peer in bench/ runs the very same code.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "playback/frame_seeker.h"
#include "playback/picture_surface.h"
#include "playback/playback_engine.h"
#include "vid/movie.h"

// What the page shows of the player.
class IWebView
{
public:
    // The picture or the position changed: repaint, and say so.
    virtual void ShowPosition() = 0;
    // Playback started or stopped.
    virtual void SetPlaying(bool playing) = 0;

protected:
    ~IWebView() = default;
};

class CWebPlayer : public IPlaybackPicture
{
public:
    CWebPlayer(const CPlaybackServices& services, IWebView& view);
    CWebPlayer(const CWebPlayer&) = delete;
    CWebPlayer& operator=(const CWebPlayer&) = delete;
    virtual ~CWebPlayer() = default;

    // The player's open path for a file called `name` of `size` bytes (0:
    // the file could not be read), which `fill` puts straight into the
    // reader's copy: a name that is not a .vid name is refused and the loaded
    // movie stays; otherwise playback stops, the movie is replaced, and on
    // success its first frame is shown. False with Message() set to the
    // desktop player's text when it failed.
    bool Load(uint32_t size, const CFileCopy::Fill& fill, const std::string& name);
    const std::string& Message() const { return m_message; }
    bool IsLoaded() const { return m_movie.File().IsLoaded(); }

    const CVidMovie& Movie() const { return m_movie; }
    CPlaybackEngine& Engine() { return m_engine; }
    uint16_t Width() const { return m_movie.File().Width(); }
    uint16_t Height() const { return m_movie.File().Height(); }
    uint32_t FrameCount() const { return m_movie.Frames().Count; }

    // The picture as RGBA rows, top row first, through the colour table (or
    // its negative, 255 - v per channel, as the desktop view paints it);
    // valid until the next call or load. Null without a picture.
    const uint8_t* Rgba(bool negative);

    // Decodes every entry of the loaded movie in order onto a fresh picture,
    // `rounds` times: the decoding benchmark's work, the same here and
    // natively. Returns a checksum of the last picture, so that nothing is
    // left out.
    uint32_t DecodeAll(uint32_t rounds) const;

private:
    void DecodeEntry(uint32_t index) override;
    void SeekEntry(uint32_t index) override;
    void ShowPosition() override { m_view.ShowPosition(); }
    void SetPlayingButtons(bool playing) override { m_view.SetPlaying(playing); }

    IWebView& m_view;
    CVidMovie m_movie;
    std::unique_ptr<CPictureSurface> m_surface;
    CFrameSeeker m_seeker;
    CPlaybackEngine m_engine;
    std::vector<uint8_t> m_rgba;
    std::string m_message;
};
