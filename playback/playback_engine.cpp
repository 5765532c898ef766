#include "playback/playback_engine.h"

namespace {

// At a late tick, a frame whose time has at most this much left is decoded
// but not shown, so that the picture catches up with the sound.
constexpr uint32_t kSkipWithinMs = 40;
// A tick is late when it comes more than this after the frame's start; on
// time, the frame is shown however short it is.
constexpr uint32_t kLateTickMs = 5;
// A tick this much or more before the shown frame's end on the sound's clock
// waits for it.
constexpr uint32_t kEarlyTickMs = 2;

}  // namespace

CPlaybackEngine::CPlaybackEngine(const CVidMovie& movie, IPlaybackPicture& picture, const CPlaybackServices& services)
    : m_movie(movie), m_picture(picture), m_services(services)
{
}

void CPlaybackEngine::PlayOrPause()
{
    if (!IsPlaying())
        Start(true);
    else
        Stop(true);
}

void CPlaybackEngine::Advance()
{
    if (IsPlaying() || m_movie.Frames().Count == 0)
        return;
    if (IsAtLastFrame())
        m_position = 0;
    else
        ++m_position;
    ShowCurrentFrame();
}

void CPlaybackEngine::MoveBack()
{
    if (IsPlaying() || m_movie.Frames().Count == 0)
        return;
    // A delta-coded picture can only be rebuilt by a replay, which also
    // applies every palette on the way, in order.
    if (m_movie.Frames()[m_position].Number == 1)
        m_position = m_movie.Frames().Count;
    --m_position;
    m_picture.SeekEntry(m_position);
    m_picture.ShowPosition();
}

void CPlaybackEngine::OnTick()
{
    if (!IsPlaying())
        return;
    uint32_t heard = 0;
    if (m_services.Sound->HeardSamples(heard)) {
        // The sound came late (its device started late or its clock runs
        // slow): the shown frame's time is not over yet, so it stays.
        const uint32_t elapsed = MovieMs();
        const uint32_t due = MsFromOffset(m_movie.Frames()[m_position].End);
        if (due > elapsed + kEarlyTickMs) {
            m_services.Timer->Schedule(due - elapsed);
            return;
        }
    }
    bool scheduled = false;
    while (!IsAtLastFrame() && !scheduled) {
        ++m_position;
        const CMovieFrame& entry = m_movie.Frames()[m_position];
        const uint32_t elapsed = MovieMs();
        const uint32_t due = MsFromOffset(entry.End);
        const bool late = elapsed > MsFromOffset(entry.Start) + kLateTickMs;
        if (due > elapsed + (late ? kSkipWithinMs : 0)) {
            // Shown now and held until its end.
            m_services.Timer->Schedule(due - elapsed);
            scheduled = true;
        } else {
            // Later frames build on its pixels and palette.
            m_picture.DecodeEntry(m_position);
        }
    }
    ShowCurrentFrame();
    if (!scheduled)
        OnMovieEnd();
}

void CPlaybackEngine::Seek(uint32_t index)
{
    if (index >= m_movie.Frames().Count)
        return;
    const bool playing = IsPlaying();
    if (playing) {
        m_services.Timer->Kill();
        StopSound();
    }
    if (index != m_position) {
        m_position = index;
        m_picture.SeekEntry(m_position);
    }
    m_picture.ShowPosition();
    if (playing) {
        StartSound();
        StartClock();
    }
}

void CPlaybackEngine::OnMovieEnd()
{
    if (m_loop) {
        // Stopped for an instant: the buttons stay in the playing state.
        Stop(false);
        Start(false);
    } else {
        Stop(true);
    }
}

void CPlaybackEngine::Start(bool fromUser)
{
    if (m_movie.Frames().Count == 0)
        return;
    // A finished movie starts again from the first frame.
    if (IsAtLastFrame())
        m_position = 0;
    ShowCurrentFrame();
    // A movie of one frame: nothing plays.
    if (IsAtLastFrame())
        return;
    if (fromUser)
        m_picture.SetPlayingButtons(true);
    StartSound();
    StartClock();
}

void CPlaybackEngine::Stop(bool fromUser)
{
    StopClock();
    StopSound();
    if (fromUser)
        m_picture.SetPlayingButtons(false);
}

void CPlaybackEngine::SetSoundOn(bool on)
{
    m_soundOn = on;
    if (!m_soundOn)
        m_services.Sound->Stop();
}

// The rest of the track, from the current frame's start, as one buffer.
void CPlaybackEngine::StartSound()
{
    if (!m_soundOn || !m_movie.HasSound())
        return;
    const CMovieFrame& entry = m_movie.Frames()[m_position];
    const CByteBuffer& track = *entry.Track;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // A forged file's frames may start past the end of the capped track:
    // they play without sound.
    if (track.Length != 0 && entry.Start < track.Length) {
        data = track.Data + entry.Start;
        length = track.Length - entry.Start;
    }
    m_soundFrom = entry.Start;
    if (m_services.Sound->Prepare(data, length))
        m_services.Sound->Play();
}

void CPlaybackEngine::StopSound()
{
    if (m_soundOn && m_movie.HasSound())
        m_services.Sound->Stop();
}

// The first tick comes when the current frame's time is over.
void CPlaybackEngine::StartClock()
{
    const CMovieFrame& entry = m_movie.Frames()[m_position];
    m_stoppedAt = 0;
    m_clockBase = int32_t(m_services.Clock() - MsFromOffset(entry.Start));
    m_services.Timer->Schedule(MsFromOffset(entry.End - entry.Start));
}

void CPlaybackEngine::StopClock()
{
    m_services.Timer->Kill();
    m_stoppedAt = int32_t(m_services.Clock());
    // 0 means playing: a stop at clock 0 must not read as one.
    if (m_stoppedAt == 0)
        m_stoppedAt = -1;
}

// Milliseconds of movie time now. The steady clock is set to each reading of
// the sound's, so it carries on seamlessly when the sound stops or ends.
uint32_t CPlaybackEngine::MovieMs()
{
    uint32_t heard = 0;
    if (m_services.Sound->HeardSamples(heard)) {
        const uint32_t ms = MsFromOffset(m_soundFrom + heard);
        m_clockBase = int32_t(m_services.Clock() - ms);
        return ms;
    }
    return m_services.Clock() - uint32_t(m_clockBase);
}

void CPlaybackEngine::ShowCurrentFrame()
{
    m_picture.DecodeEntry(m_position);
    m_picture.ShowPosition();
}

bool CPlaybackEngine::IsAtLastFrame() const { return m_position + 1 >= m_movie.Frames().Count; }
