// The functions the element calls, plain C names over a player handle, and
// the page's side of the player: its clock, timer and Web Audio sound, and
// the repaints, reached through the element registered under the player's id
// (Module.qpPage(id), set by quenlo-player.js). Sample counts pass as
// doubles, which hold them exactly.
#include <cstdlib>
#include <emscripten/emscripten.h>

#include "vid/movie.h"
#include "web/web_player.h"

namespace {

// The bodies are JavaScript, which the C++ formatter would break.
// clang-format off
EM_JS(uint32_t, PageClock, (), { return Math.floor(performance.now()) >>> 0; });
EM_JS(void, PageSchedule, (int id, uint32_t delay), { Module.qpPage(id).schedule(delay); });
EM_JS(void, PageKill, (int id), { Module.qpPage(id).kill(); });
EM_JS(int, PagePrepareSound, (int id, uint32_t from, uint32_t length), {
    return Module.qpPage(id).prepareSound(from, length) ? 1 : 0;
});
EM_JS(void, PagePlaySound, (int id), { Module.qpPage(id).playSound(); });
EM_JS(void, PageStopSound, (int id), { Module.qpPage(id).stopSound(); });
EM_JS(double, PageHeardSamples, (int id), { return Module.qpPage(id).heardSamples(); });
EM_JS(void, PageFill, (int id, uint8_t* into, uint32_t size), { Module.qpPage(id).fill(into, size); });
EM_JS(void, PageShowPosition, (int id), { Module.qpPage(id).showPosition(); });
EM_JS(void, PageSetPlaying, (int id, int playing), { Module.qpPage(id).setPlaying(playing !== 0); });
// clang-format on

// One element's player with the page's services around it.
class CPagePlayer final : public IPlaybackTimer, public ISoundOutput, public IWebView
{
public:
    explicit CPagePlayer(int id) : m_id(id), m_player({PageClock, this, this}, *this) { }

    CWebPlayer& Player() { return m_player; }
    bool Load(uint32_t size, const char* name)
    {
        return m_player.Load(
            size,
            [this](uint8_t* into, uint32_t bytes, uint32_t& filled) {
                PageFill(m_id, into, bytes);
                filled = bytes;
                return true;
            },
            name);
    }

    void Schedule(uint32_t delay) override { PageSchedule(m_id, delay); }
    void Kill() override { PageKill(m_id); }

    // The page plays from its copy of the whole track: `data` lies in it.
    bool Prepare(const uint8_t* data, uint32_t length) override
    {
        const uint8_t* track = m_player.Movie().SoundTrack().Data;
        return data != nullptr && length != 0 && PagePrepareSound(m_id, uint32_t(data - track), length) != 0;
    }
    void Play() override { PagePlaySound(m_id); }
    void Stop() override { PageStopSound(m_id); }
    bool HeardSamples(uint32_t& heard) override
    {
        const double samples = PageHeardSamples(m_id);
        if (samples < 0)
            return false;
        heard = uint32_t(samples);
        return true;
    }

    void ShowPosition() override { PageShowPosition(m_id); }
    void SetPlaying(bool playing) override { PageSetPlaying(m_id, playing ? 1 : 0); }

private:
    int m_id;
    CWebPlayer m_player;
};

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE CPagePlayer* qp_create(int id) { return new CPagePlayer(id); }
EMSCRIPTEN_KEEPALIVE void qp_destroy(CPagePlayer* page) { delete page; }
EMSCRIPTEN_KEEPALIVE char* qp_alloc(uint32_t size) { return static_cast<char*>(std::malloc(size ? size : 1)); }
EMSCRIPTEN_KEEPALIVE void qp_free(void* bytes) { std::free(bytes); }

// The page holds the file's `size` bytes; they are put straight into the
// reader's copy.
EMSCRIPTEN_KEEPALIVE int qp_load(CPagePlayer* page, uint32_t size, const char* name)
{
    return page->Load(size, name) ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE const char* qp_message(CPagePlayer* page) { return page->Player().Message().c_str(); }
EMSCRIPTEN_KEEPALIVE int qp_loaded(CPagePlayer* page) { return page->Player().IsLoaded() ? 1 : 0; }

EMSCRIPTEN_KEEPALIVE int qp_width(CPagePlayer* page) { return page->Player().Width(); }
EMSCRIPTEN_KEEPALIVE int qp_height(CPagePlayer* page) { return page->Player().Height(); }
EMSCRIPTEN_KEEPALIVE uint32_t qp_frame_count(CPagePlayer* page) { return page->Player().FrameCount(); }
EMSCRIPTEN_KEEPALIVE double qp_frame_start(CPagePlayer* page, uint32_t i)
{
    return double(page->Player().Movie().Frames()[i].Start);
}
EMSCRIPTEN_KEEPALIVE double qp_frame_end(CPagePlayer* page, uint32_t i)
{
    return double(page->Player().Movie().Frames()[i].End);
}
EMSCRIPTEN_KEEPALIVE const uint8_t* qp_track(CPagePlayer* page) { return page->Player().Movie().SoundTrack().Data; }
EMSCRIPTEN_KEEPALIVE uint32_t qp_track_length(CPagePlayer* page) { return page->Player().Movie().SoundTrack().Length; }
EMSCRIPTEN_KEEPALIVE const uint8_t* qp_rgba(CPagePlayer* page, int negative)
{
    return page->Player().Rgba(negative != 0);
}

// Playback, through the desktop player's engine.
EMSCRIPTEN_KEEPALIVE uint32_t qp_position(CPagePlayer* page) { return page->Player().Engine().Position(); }
EMSCRIPTEN_KEEPALIVE int qp_playing(CPagePlayer* page) { return page->Player().Engine().IsPlaying() ? 1 : 0; }
EMSCRIPTEN_KEEPALIVE void qp_play_or_pause(CPagePlayer* page) { page->Player().Engine().PlayOrPause(); }
EMSCRIPTEN_KEEPALIVE void qp_advance(CPagePlayer* page) { page->Player().Engine().Advance(); }
EMSCRIPTEN_KEEPALIVE void qp_move_back(CPagePlayer* page) { page->Player().Engine().MoveBack(); }
EMSCRIPTEN_KEEPALIVE void qp_seek(CPagePlayer* page, uint32_t i) { page->Player().Engine().Seek(i); }
EMSCRIPTEN_KEEPALIVE void qp_set_loop(CPagePlayer* page, int on) { page->Player().Engine().SetLoop(on != 0); }
EMSCRIPTEN_KEEPALIVE void qp_set_sound_on(CPagePlayer* page, int on) { page->Player().Engine().SetSoundOn(on != 0); }
// The timer's tick; 1 when the movie ended with it (and did not loop).
EMSCRIPTEN_KEEPALIVE int qp_tick(CPagePlayer* page)
{
    CPlaybackEngine& engine = page->Player().Engine();
    const bool playing = engine.IsPlaying();
    engine.OnTick();
    return playing && !engine.IsPlaying() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE uint32_t qp_decode_all(CPagePlayer* page, uint32_t rounds)
{
    return page->Player().DecodeAll(rounds);
}

EMSCRIPTEN_KEEPALIVE const char* qp_position_text(double samples)
{
    static std::string text;
    text = PositionText(uint64_t(samples));
    return text.c_str();
}

}  // extern "C"
