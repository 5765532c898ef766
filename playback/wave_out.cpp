#include "playback/wave_out.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

#include "playback/sound_device.h"

namespace {

// SDL_AUDIODRIVER chooses as it does for SDL: unset, the sound server, else
// ALSA, else whatever SDL finds; "pulseaudio" or "pipewire" the server;
// "alsa" ALSA; any other name that SDL driver.
std::unique_ptr<ISoundDevice> OpenDevice()
{
    const char* named = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = named != nullptr ? named : "";
    std::unique_ptr<ISoundDevice> device;
    if (driver.empty() || driver == "pulseaudio" || driver == "pipewire")
        device = OpenPulseDevice();
    if (device == nullptr && (driver.empty() || driver == "alsa"))
        device = OpenAlsaDevice();
    if (device == nullptr)
        device = OpenSdlDevice();
    return device;
}

}  // namespace

// A sound clock that stands still this long while playing is not followed
// (a stalled server or device must not hold the pictures).
constexpr auto kStallLimit = std::chrono::milliseconds(500);
// Before its first sample is heard, a device may take this long to start (a
// busy server): the pictures wait for the sound rather than run ahead of it.
constexpr auto kStartLimit = std::chrono::seconds(2);

struct CWaveOut::CState
{
    std::unique_ptr<ISoundDevice> Device;  // null when none opened
    const uint8_t* Data = nullptr;  // the prepared buffer; null when none
    uint32_t Length = 0;  // bytes
    uint32_t LastHeard = 0;  // the clock's last reading since Play
    SteadyClock::time_point LastMoved {};  // when it last moved, or Play
    bool Started = false;  // the first sample was heard
};

CWaveOut::CWaveOut() : CWaveOut(OpenDevice()) { }

CWaveOut::CWaveOut(std::unique_ptr<ISoundDevice> device) : m_state(std::make_unique<CState>())
{
    m_state->Device = std::move(device);
    m_open = m_state->Device != nullptr;
}

CWaveOut::~CWaveOut()
{
    if (!m_open)
        return;
    Stop();
    Unprepare();
}

bool CWaveOut::Prepare(const uint8_t* data, uint32_t length)
{
    Stop();
    Unprepare();
    if (!m_open || data == nullptr || length == 0)
        return false;
    m_state->Data = data;
    m_state->Length = length;
    return true;
}

void CWaveOut::Play()
{
    if (!m_open || m_state->Data == nullptr)
        return;
    m_state->LastHeard = 0;
    m_state->LastMoved = SteadyClock::now();
    m_state->Started = false;
    m_state->Device->Start(m_state->Data, m_state->Length);
}

void CWaveOut::Stop()
{
    if (m_open)
        m_state->Device->Stop();
}

bool CWaveOut::HeardSamples(uint32_t& heard)
{
    heard = 0;
    if (!m_open || !m_state->Device->Heard(heard))
        return false;
    const auto now = SteadyClock::now();
    if (heard != m_state->LastHeard) {
        m_state->LastHeard = heard;
        m_state->LastMoved = now;
        m_state->Started = true;
    }
    return now - m_state->LastMoved < (m_state->Started ? kStallLimit : kStartLimit);
}

void CWaveOut::Unprepare()
{
    m_state->Data = nullptr;
    m_state->Length = 0;
}
