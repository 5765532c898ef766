#include "playback/mm_timer.h"

// Placeholder until the timer thread lands: nothing is ever scheduled.
CMMTimer::CMMTimer() = default;
CMMTimer::~CMMTimer() = default;
void CMMTimer::Schedule(uint32_t) {}
void CMMTimer::Kill() {}
void CMMTimer::SetClient(ITimerClient* client, uint32_t userValue)
{
    m_client = client;
    m_userValue = userValue;
}
