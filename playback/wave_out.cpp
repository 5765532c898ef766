#include "playback/wave_out.h"

#include <algorithm>
#include <cstring>

#include <SDL2/SDL.h>

namespace {
// 256 samples are 23 ms: short enough that Stop is heard at once, long
// enough that the audio thread wakes rarely.
constexpr Uint16 kDeviceSamples = 256;
} // namespace

CWaveOut::CWaveOut()
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    SDL_AudioSpec wanted{};
    wanted.freq = 11025;
    wanted.format = AUDIO_U8;
    wanted.channels = 1;
    wanted.samples = kDeviceSamples;
    wanted.callback = &CWaveOut::FillAudio;
    wanted.userdata = this;
    SDL_AudioSpec got{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (m_device == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    m_silence = got.silence;
    m_open = true;
}

CWaveOut::~CWaveOut()
{
    if (!m_open)
        return;
    Stop();
    Unprepare();
    SDL_CloseAudioDevice(m_device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool CWaveOut::Prepare(const uint8_t* data, uint32_t length)
{
    Stop();
    Unprepare();
    if (!m_open || data == nullptr || length == 0)
        return false;
    SDL_LockAudioDevice(m_device);
    m_data = data;
    m_length = length;
    m_played = 0;
    SDL_UnlockAudioDevice(m_device);
    return true;
}

void CWaveOut::Play()
{
    if (!m_open || m_data == nullptr)
        return;
    SDL_LockAudioDevice(m_device);
    m_played = 0;
    m_playing = true;
    SDL_UnlockAudioDevice(m_device);
    SDL_PauseAudioDevice(m_device, 0);
}

void CWaveOut::Stop()
{
    if (!m_open)
        return;
    // Once the lock is released the audio thread hands the device only
    // silence; pausing then lets it rest.
    SDL_LockAudioDevice(m_device);
    m_playing = false;
    m_played = 0;
    SDL_UnlockAudioDevice(m_device);
    SDL_PauseAudioDevice(m_device, 1);
}

void CWaveOut::Unprepare()
{
    if (m_data == nullptr)
        return;
    SDL_LockAudioDevice(m_device);
    m_data = nullptr;
    m_length = 0;
    SDL_UnlockAudioDevice(m_device);
}

void SDLCALL CWaveOut::FillAudio(void* self, Uint8* stream, int length)
{
    auto* wave = static_cast<CWaveOut*>(self);
    const uint32_t wanted = uint32_t(length);
    uint32_t copied = 0;
    if (wave->m_playing && wave->m_data != nullptr) {
        copied = std::min(wanted, wave->m_length - wave->m_played);
        std::memcpy(stream, wave->m_data + wave->m_played, copied);
        wave->m_played += copied;
    }
    std::memset(stream + copied, wave->m_silence, wanted - copied);
}
