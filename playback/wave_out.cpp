#include "playback/wave_out.h"

// Placeholder until the SDL device lands: no device is ever open.
CWaveOut::CWaveOut() = default;
CWaveOut::~CWaveOut() = default;
bool CWaveOut::Prepare(const uint8_t* data, uint32_t length)
{
    Stop();
    Unprepare();
    if (!m_open || data == nullptr || length == 0)
        return false;
    m_data = data;
    m_length = length;
    return true;
}
void CWaveOut::Play() {}
void CWaveOut::Stop() {}
void CWaveOut::Unprepare()
{
    m_data = nullptr;
    m_length = 0;
}
