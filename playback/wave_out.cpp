#include "playback/wave_out.h"

#include <algorithm>
#include <cstring>

#include <SDL2/SDL.h>

namespace {
// 256 samples are 23 ms: short enough that Stop is heard at once, long
// enough that the audio thread wakes rarely.
constexpr Uint16 kDeviceSamples = 256;
} // namespace

struct CWaveOut::CState
{
    // Runs on SDL's audio thread, with the device locked.
    static void SDLCALL FillAudio(void* self, Uint8* stream, int length);

    // UI thread only: set at construction.
    SDL_AudioDeviceID Device = 0;   // valid only while the device is open
    uint8_t Silence = 0x80;         // the device's value for silence

    // Shared with the audio thread: written by the UI thread with the device
    // locked, read (and Played advanced) by FillAudio.
    const uint8_t* Data = nullptr;  // the prepared buffer; null when none
    uint32_t Length = 0;            // bytes
    uint32_t Played = 0;            // bytes of the buffer handed to the device
    bool Playing = false;
};

CWaveOut::CWaveOut() : m_state(std::make_unique<CState>())
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    SDL_AudioSpec wanted{};
    wanted.freq = 11025;
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = kDeviceSamples;
    wanted.callback = &CState::FillAudio;
    wanted.userdata = m_state.get();
    SDL_AudioSpec got{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    m_state->Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (m_state->Device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    m_state->Silence = got.silence;
    m_open = true;
}

CWaveOut::~CWaveOut()
{
    if (!m_open)
        return;
    Stop();
    Unprepare();
    SDL_CloseAudioDevice(m_state->Device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool CWaveOut::Prepare(const uint8_t* data, uint32_t length)
{
    Stop();
    Unprepare();
    if (!m_open || data == nullptr || length == 0)
        return false;
    SDL_LockAudioDevice(m_state->Device);
    m_state->Data = data;
    m_state->Length = length;
    m_state->Played = 0;
    SDL_UnlockAudioDevice(m_state->Device);
    return true;
}

void CWaveOut::Play()
{
    if (!m_open || m_state->Data == nullptr)
        return;
    SDL_LockAudioDevice(m_state->Device);
    m_state->Played = 0;
    m_state->Playing = true;
    SDL_UnlockAudioDevice(m_state->Device);
    SDL_PauseAudioDevice(m_state->Device, 0);
}

void CWaveOut::Stop()
{
    if (!m_open)
        return;
    // Once the lock is released the audio thread hands the device only
    // silence; pausing then lets it rest.
    SDL_LockAudioDevice(m_state->Device);
    m_state->Playing = false;
    m_state->Played = 0;
    SDL_UnlockAudioDevice(m_state->Device);
    SDL_PauseAudioDevice(m_state->Device, 1);
}

void CWaveOut::Unprepare()
{
    if (m_state->Data == nullptr)
        return;
    SDL_LockAudioDevice(m_state->Device);
    m_state->Data = nullptr;
    m_state->Length = 0;
    SDL_UnlockAudioDevice(m_state->Device);
}

void SDLCALL CWaveOut::CState::FillAudio(void* self, Uint8* stream, int length)
{
    auto* state = static_cast<CState*>(self);
    const uint32_t wanted = uint32_t(length);
    uint32_t copied = 0;
    if (state->Playing && state->Data != nullptr) {
        copied = std::min(wanted, state->Length - state->Played);
        std::memcpy(stream, state->Data + state->Played, copied);
        state->Played += copied;
    }
    std::memset(stream + copied, state->Silence, wanted - copied);
}
