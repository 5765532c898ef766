#pragma once
// Plays a movie's frame table onto a picture: the position, play and pause,
// one frame forward or back, the tick with its frame rules, and the sound
// and clock the pictures follow. Pictures follow a millisecond clock whose
// zero is the movie's time 0: while the sound plays, the sample the listener
// hears now; otherwise the steady clock, carried on from the sound's last
// reading. The timer fires at the end of each shown frame; its client posts
// the tick that calls OnTick, so everything here runs on one thread. No Qt.
#include <cstdint>
#include <functional>

#include "playback/mm_timer.h"
#include "playback/wave_out.h"
#include "vid/movie.h"

// What the engine shows its frames on: the player's view and title.
class IPlaybackPicture
{
public:
    // Decodes entry `index` into the picture, which holds the entry before
    // it, without showing it.
    virtual void DecodeEntry(uint32_t index) = 0;
    // Brings the picture to entry `index` from wherever it is (a replay).
    virtual void SeekEntry(uint32_t index) = 0;
    // The picture or the position changed: repaint and retitle.
    virtual void ShowPosition() = 0;
    // Play checked, Advance and Move back disabled while playing.
    virtual void SetPlayingButtons(bool playing) = 0;

protected:
    ~IPlaybackPicture() = default;
};

// What playback runs on: the process clock (ms), a timer and a sound output.
// Tests put fakes in their place; they must outlive the engine's use.
struct CPlaybackServices
{
    std::function<uint32_t()> Clock;
    IPlaybackTimer* Timer;
    ISoundOutput* Sound;
};

class CPlaybackEngine
{
public:
    // The movie is the one the picture shows; it is loaded anew in place.
    CPlaybackEngine(const CVidMovie& movie, IPlaybackPicture& picture, const CPlaybackServices& services);

    const CPlaybackServices& Services() const { return m_services; }
    void SetServices(const CPlaybackServices& services) { m_services = services; }

    // The movie was loaded anew (or failed to load), while stopped: back to
    // its first entry; the caller shows it.
    void MovieLoaded() { m_position = 0; }

    // Play when stopped, pause when playing.
    void PlayOrPause();
    // While stopped: one frame on, from the last to the first.
    void Advance();
    // While stopped: one frame back, from the first to the last.
    void MoveBack();
    // The timer's tick; nothing while stopped.
    void OnTick();
    // Shows entry `index` (any, back or ahead); a play under way goes on
    // from there with its sound.
    void Seek(uint32_t index);
    // Plays from the current frame (from its start if the movie ended).
    // `fromUser`: the buttons are set for the new state.
    void Start(bool fromUser);
    void Stop(bool fromUser);

    bool IsPlaying() const { return m_stoppedAt == 0; }
    uint32_t Position() const { return m_position; }
    bool Loop() const { return m_loop; }
    void SetLoop(bool loop) { m_loop = loop; }
    bool SoundOn() const { return m_soundOn; }
    // Off silences the device at once; on waits for the next start.
    void SetSoundOn(bool on);

private:
    void OnMovieEnd();
    void ShowCurrentFrame();
    bool IsAtLastFrame() const;
    void StartSound();
    void StopSound();
    void StartClock();
    void StopClock();
    uint32_t MovieMs();

    const CVidMovie& m_movie;
    IPlaybackPicture& m_picture;
    CPlaybackServices m_services;
    uint32_t m_position = 0;  // index of the current frame-table entry
    bool m_loop = false;
    bool m_soundOn = true;
    int32_t m_clockBase = -1;  // ms: clock at the movie's time 0, while playing
    int32_t m_stoppedAt = -1;  // ms: clock when playback stopped; 0 while playing
    uint32_t m_soundFrom = 0;  // track sample the playing sound started at
};
