#include "playback/sound_device.h"

#include <algorithm>
#include <cstring>

#include <SDL2/SDL.h>

namespace {

// 256 samples are 23 ms: short enough that Stop is heard at once, long
// enough that the audio thread wakes rarely.
constexpr Uint16 kSdlDeviceSamples = 256;

// One of SDL's drivers. SDL cannot say how much is queued past its buffer,
// so the clock counts the buffer just handed over as not yet heard.
class CSdlDevice : public ISoundDevice
{
public:
    ~CSdlDevice() override
    {
        if (!m_initialised)
            return;
        Stop();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // Starts SDL's audio with its driver; the device itself is opened for
    // each play (a trial opening here would cost the start-up a closing,
    // which waits for the audio thread's next buffer). A device that then
    // fails to open plays nothing, and its clock tells nothing.
    bool Open()
    {
        // SDL would take SIGINT and SIGTERM for quit events that nothing
        // here reads: the program keeps its own handling of them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        m_initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        return m_initialised;
    }

    void Start(const uint8_t* data, uint32_t length) override
    {
        Stop();
        m_data = data;
        m_length = length;
        m_played = 0;
        m_stamp = {0, 0, SteadyClock::now()};
        m_playing = OpenAudio();
        if (m_playing)
            SDL_PauseAudioDevice(m_device, 0);
    }

    // SDL's audio thread keeps handing a paused device silence at its rate:
    // only a closed one rests.
    void Stop() override
    {
        CloseAudio();
        m_playing = false;
        m_played = 0;
        m_data = nullptr;
    }

    bool Heard(uint32_t& heard) override
    {
        heard = 0;
        if (m_device == 0)
            return false;
        SDL_LockAudioDevice(m_device);
        const bool playing = m_playing && m_stamp.Heard < m_length;
        heard = m_stamp.Now();
        SDL_UnlockAudioDevice(m_device);
        return playing;
    }

private:
    // Runs on SDL's audio thread, with the device locked.
    static void SDLCALL FillAudio(void* self, Uint8* stream, int length)
    {
        auto* device = static_cast<CSdlDevice*>(self);
        const uint32_t wanted = uint32_t(length);
        uint32_t copied = 0;
        if (device->m_playing && device->m_data != nullptr) {
            const uint32_t before = device->m_played;
            copied = std::min(wanted, device->m_length - device->m_played);
            std::memcpy(stream, device->m_data + device->m_played, copied);
            device->m_played += copied;
            // What SDL handed over before this buffer is being heard now.
            device->m_stamp = {before, device->m_played, SteadyClock::now()};
        }
        std::memset(stream + copied, device->m_silence, wanted - copied);
    }

    // Opens the device paused; its audio thread starts with it.
    bool OpenAudio()
    {
        SDL_AudioSpec wanted {};
        wanted.freq = int(kRate);
        wanted.format = AUDIO_U8;
        wanted.channels = 1;
        wanted.samples = kSdlDeviceSamples;
        wanted.callback = &CSdlDevice::FillAudio;
        wanted.userdata = this;
        SDL_AudioSpec got {};
        // No allowed changes: SDL converts to whatever the hardware wants.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
        if (m_device == 0)
            return false;
        m_silence = got.silence;
        return true;
    }

    // Ends the audio thread too.
    void CloseAudio()
    {
        if (m_device != 0)
            SDL_CloseAudioDevice(m_device);
        m_device = 0;
    }

    bool m_initialised = false;
    SDL_AudioDeviceID m_device = 0;  // 0 while closed: between plays
    uint8_t m_silence = kDeviceSilence;  // the device's value for silence
    // Shared with the audio thread while the device is open: written then
    // with the device locked.
    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_played = 0;  // bytes of the buffer handed to SDL
    CHeardStamp m_stamp;
    bool m_playing = false;
};

}  // namespace

std::unique_ptr<ISoundDevice> OpenSdlDevice() { return Opened<CSdlDevice>(); }
