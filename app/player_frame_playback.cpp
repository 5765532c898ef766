// Playback: play and pause, one frame forward or back, the tick, and the
// steps they share with file opening. The timer and the sound come with the
// playback engine; until then Play only marks the playing state.
#include "app/player_frame.h"
#include "platform/clock.h"
#include "vid/decode.h"

void CPlayerFrame::OnPlay()
{
    if (m_stoppedAt != 0)
        StartPlayback(true);
    else
        StopPlayback(true);
}

void CPlayerFrame::OnAdvance()
{
    if (m_stoppedAt == 0 || m_movie.File().FrameCount() == 0)
        return;
    if (IsAtLastFrame())
        m_position = 0;
    else
        ++m_position;
    ShowCurrentFrame();
}

void CPlayerFrame::OnMoveBack()
{
    if (m_stoppedAt == 0 || m_movie.File().FrameCount() == 0 || m_movie.Frames().Count == 0)
        return;
    // A delta-coded picture can only be rebuilt from the first frame on.
    if (m_movie.Frames()[m_position].Number == 1)
        m_position = m_movie.Frames().Count;
    for (uint32_t i = 0; i + 1 < m_position; ++i)
        DecodeEntry(i);
    --m_position;
    m_view.update();
    UpdateTitle();
}

void CPlayerFrame::OnTick()
{
    if (IsAtLastFrame()) {
        OnMovieEnd();
        return;
    }
    ++m_position;
    ShowCurrentFrame();
}

void CPlayerFrame::OnMovieEnd()
{
    if (m_loop) {
        StopPlayback(false);
        StartPlayback(false);
    } else {
        StopPlayback(true);
    }
}

void CPlayerFrame::StartPlayback(bool fromUser)
{
    if (m_movie.File().FrameCount() == 0)
        return;
    if (IsAtLastFrame())
        m_position = 0;
    ShowCurrentFrame();
    if (IsAtLastFrame())
        return;
    if (fromUser)
        SetPlayingButtons(true);
    m_stoppedAt = 0;
}

void CPlayerFrame::StopPlayback(bool fromUser)
{
    m_stoppedAt = int32_t(ProcessMilliseconds());
    if (fromUser)
        SetPlayingButtons(false);
}

void CPlayerFrame::ShowCurrentFrame()
{
    DecodeEntry(m_position);
    m_view.update();
    UpdateTitle();
}

void CPlayerFrame::DecodeEntry(uint32_t index)
{
    if (index < m_movie.Frames().Count)
        ::DecodeEntry(m_movie.Frames()[index], m_view);
}

bool CPlayerFrame::IsAtLastFrame() const
{
    const uint16_t frameCount = m_movie.File().FrameCount();
    if (frameCount == 0 || m_position + 1 >= m_movie.Frames().Count)
        return true;
    return m_movie.Frames()[m_position].Number == frameCount;
}
