// Playback: play and pause, one frame forward or back, the tick, and the
// steps they share with file opening. Pictures follow a millisecond clock
// whose zero is the movie's time 0: while the sound plays, the sample the
// listener hears now; otherwise the steady clock, carried on from the sound's
// last reading. A one-shot timer
// fires at the end of each shown frame, on its own thread, and only posts
// WM_PLAYBACK_TICK, so everything here runs on the UI thread.
#include "app/player_frame.h"
#include "vid/decode.h"

namespace {

// A frame whose time has at most this much left when its turn comes is
// decoded but not shown, so that the picture keeps up with the sound.
constexpr uint32_t kSkipWithinMs = 40;
// A tick this much or more before the shown frame's end on the sound's clock
// waits for it.
constexpr uint32_t kEarlyTickMs = 2;

}  // namespace

void CPlayerFrame::OnPlay()
{
    if (!IsPlaying())
        StartPlayback(true);
    else
        StopPlayback(true);
}

void CPlayerFrame::OnAdvance()
{
    if (IsPlaying() || m_movie.Frames().Count == 0)
        return;
    if (IsAtLastFrame())
        m_position = 0;
    else
        ++m_position;
    ShowCurrentFrame();
}

void CPlayerFrame::OnMoveBack()
{
    if (IsPlaying() || m_movie.Frames().Count == 0)
        return;
    // A delta-coded picture can only be rebuilt by a replay, which also
    // applies every palette on the way, in order: the seeker replays from
    // its nearest checkpoint rather than from the first frame.
    if (m_movie.Frames()[m_position].Number == 1)
        m_position = m_movie.Frames().Count;
    --m_position;
    m_seeker.Seek(m_position, m_view, m_view.Surface());
    m_view.update();
    UpdateTitle();
}

void CPlayerFrame::OnTick()
{
    if (!IsPlaying())
        return;
    uint32_t heard = 0;
    if (m_playback.Sound->HeardSamples(heard)) {
        // The sound came late (its device started late or its clock runs
        // slow): the shown frame's time is not over yet, so it stays.
        const uint32_t elapsed = MovieMs();
        const uint32_t due = MsFromOffset(m_movie.Frames()[m_position].End);
        if (due > elapsed + kEarlyTickMs) {
            m_playback.Timer->Schedule(due - elapsed);
            return;
        }
    }
    bool scheduled = false;
    while (!IsAtLastFrame() && !scheduled) {
        ++m_position;
        const uint32_t elapsed = MovieMs();
        const uint32_t due = MsFromOffset(m_movie.Frames()[m_position].End);
        if (due > elapsed + kSkipWithinMs) {
            // Shown now and held until its end.
            m_playback.Timer->Schedule(due - elapsed);
            scheduled = true;
        } else {
            // Later frames build on its pixels and palette.
            DecodeEntry(m_position);
        }
    }
    ShowCurrentFrame();
    if (!scheduled)
        OnMovieEnd();
}

void CPlayerFrame::OnMovieEnd()
{
    if (m_loop) {
        // Stopped for an instant: the buttons stay in the playing state.
        StopPlayback(false);
        StartPlayback(false);
    } else {
        StopPlayback(true);
    }
}

void CPlayerFrame::StartPlayback(bool fromUser)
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
        SetPlayingButtons(true);
    StartSound();
    StartClock();
}

void CPlayerFrame::StopPlayback(bool fromUser)
{
    StopClock();
    StopSound();
    if (fromUser)
        SetPlayingButtons(false);
}

// The rest of the track, from the current frame's start, as one buffer.
void CPlayerFrame::StartSound()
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
    if (m_playback.Sound->Prepare(data, length))
        m_playback.Sound->Play();
}

void CPlayerFrame::StopSound()
{
    if (m_soundOn && m_movie.HasSound())
        m_playback.Sound->Stop();
}

// The first tick comes when the current frame's time is over.
void CPlayerFrame::StartClock()
{
    const CMovieFrame& entry = m_movie.Frames()[m_position];
    m_stoppedAt = 0;
    m_clockBase = int32_t(m_playback.Clock() - MsFromOffset(entry.Start));
    m_playback.Timer->Schedule(MsFromOffset(entry.End - entry.Start));
}

void CPlayerFrame::StopClock()
{
    m_playback.Timer->Kill();
    m_stoppedAt = int32_t(m_playback.Clock());
    // 0 means playing: a stop at clock 0 must not read as one.
    if (m_stoppedAt == 0)
        m_stoppedAt = -1;
}

// Milliseconds of movie time now. The steady clock is set to each reading of
// the sound's, so it carries on seamlessly when the sound stops or ends.
uint32_t CPlayerFrame::MovieMs()
{
    uint32_t heard = 0;
    if (m_playback.Sound->HeardSamples(heard)) {
        const uint32_t ms = MsFromOffset(m_soundFrom + heard);
        m_clockBase = int32_t(m_playback.Clock() - ms);
        return ms;
    }
    return m_playback.Clock() - uint32_t(m_clockBase);
}

void CPlayerFrame::ShowCurrentFrame()
{
    DecodeEntry(m_position);
    m_view.update();
    UpdateTitle();
}

void CPlayerFrame::DecodeEntry(uint32_t index)
{
    m_seeker.Decode(index, m_view, m_view.Surface());
}

bool CPlayerFrame::IsAtLastFrame() const
{
    return m_position + 1 >= m_movie.Frames().Count;
}
