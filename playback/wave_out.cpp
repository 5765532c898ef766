#include "playback/wave_out.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <SDL2/SDL.h>
#include <alsa/asoundlib.h>
#include <pulse/pulseaudio.h>

namespace {

constexpr uint32_t kRate = 11025;
constexpr uint8_t kSilence = 0x80;

using SteadyClock = std::chrono::steady_clock;

// The device's clock between its reports: the samples heard at the last
// report, advanced at the sample rate since then, but never past what the
// device had taken by that report (so a device that stops taking data
// stops the clock instead of running ahead of the sound).
struct CHeardStamp
{
    uint32_t Heard = 0;      // samples heard at At
    uint32_t Taken = 0;      // samples the device had taken by At
    SteadyClock::time_point At{};

    uint32_t Now() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - At);
        const uint64_t advanced = uint64_t(std::max<int64_t>(0, since.count())) * kRate / 1000000;
        return uint32_t(std::min<uint64_t>(uint64_t(Heard) + advanced, Taken));
    }
};

// One way to a speaker. Start plays (data, length) once from its start,
// replacing whatever played; the bytes stay alive until Stop.
class ISoundDevice
{
public:
    virtual ~ISoundDevice() = default;
    virtual void Start(const uint8_t* data, uint32_t length) = 0;
    virtual void Stop() = 0;
    // Samples of the buffer heard by now; false when nothing plays or the
    // device cannot tell.
    virtual bool Heard(uint32_t& heard) = 0;
};

// PulseAudio's client API, which PipeWire's server speaks too: the server
// reports how much of the stream it has taken and how much of that its sink
// still holds; between reports the clock runs on from the last one.
class CPulseDevice : public ISoundDevice
{
public:
    ~CPulseDevice() override
    {
        if (m_loop == nullptr)
            return;
        Stop();
        pa_threaded_mainloop_lock(m_loop);
        if (m_context != nullptr) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    // Connects to the server, if one runs; never starts one.
    bool Open()
    {
        m_loop = pa_threaded_mainloop_new();
        if (m_loop == nullptr)
            return false;
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Quenlo");
        if (m_context == nullptr)
            return false;
        pa_context_set_state_callback(m_context, &CPulseDevice::OnContextState, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        pa_threaded_mainloop_lock(m_loop);
        if (pa_threaded_mainloop_start(m_loop) < 0) {
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
        pa_context_state_t state;
        while ((state = pa_context_get_state(m_context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
            pa_threaded_mainloop_wait(m_loop);
        pa_threaded_mainloop_unlock(m_loop);
        return state == PA_CONTEXT_READY;
    }

    void Start(const uint8_t* data, uint32_t length) override
    {
        Stop();
        pa_threaded_mainloop_lock(m_loop);
        const pa_sample_spec spec{PA_SAMPLE_U8, kRate, 1};
        m_stream = pa_stream_new(m_context, "Movie sound", &spec, nullptr);
        if (m_stream != nullptr) {
            m_data = data;
            m_length = length;
            m_written = 0;
            m_finished = false;
            m_updating = false;
            pa_stream_set_write_callback(m_stream, &CPulseDevice::OnWrite, this);
            pa_stream_set_underflow_callback(m_stream, &CPulseDevice::OnUnderflow, this);
            // A short queue: Stop is heard at once and the first sample goes
            // out soon; the reported time covers whatever the server adds.
            pa_buffer_attr attr{};
            attr.maxlength = uint32_t(-1);
            attr.tlength = uint32_t(pa_usec_to_bytes(kQueueUs, &spec));
            attr.prebuf = uint32_t(-1);
            attr.minreq = uint32_t(-1);
            attr.fragsize = uint32_t(-1);
            const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
            if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
                pa_stream_unref(m_stream);
                m_stream = nullptr;
            }
        }
        pa_threaded_mainloop_unlock(m_loop);
    }

    void Stop() override
    {
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream != nullptr) {
            // Disconnecting drops what the server still holds.
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        m_data = nullptr;
        pa_threaded_mainloop_unlock(m_loop);
    }

    bool Heard(uint32_t& heard) override
    {
        pa_threaded_mainloop_lock(m_loop);
        bool playing = m_stream != nullptr && !m_finished;
        heard = 0;
        // Until the server's first report the listener has heard nothing; a
        // stream the server refused or lost plays nothing.
        const pa_stream_state_t state = playing ? pa_stream_get_state(m_stream) : PA_STREAM_UNCONNECTED;
        if (playing && state != PA_STREAM_READY) {
            playing = PA_STREAM_IS_GOOD(state);
        } else if (const pa_timing_info* info = playing ? pa_stream_get_timing_info(m_stream) : nullptr;
                   info != nullptr && !info->read_index_corrupt) {
            // The server's last report: what it had taken of the stream, less
            // what its sink still held, when the report was made.
            const int64_t queued = int64_t(info->sink_usec * kRate / 1000000);
            const int64_t at = std::max<int64_t>(0, info->read_index - queued);
            const auto age = std::chrono::microseconds(pa_timeval_age(&info->timestamp));
            const CHeardStamp stamp{uint32_t(at), m_written, SteadyClock::now() - age};
            heard = stamp.Now();
            playing = heard < m_length;
            // Fresh reports keep a device clock that runs off from ours in step.
            if (age > kReportEvery && !m_updating) {
                if (pa_operation* update = pa_stream_update_timing_info(m_stream, &CPulseDevice::OnTimingUpdated, this)) {
                    m_updating = true;
                    pa_operation_unref(update);
                }
            }
        }
        pa_threaded_mainloop_unlock(m_loop);
        return playing;
    }

private:
    static constexpr pa_usec_t kQueueUs = 40000;
    static constexpr auto kReportEvery = std::chrono::milliseconds(100);

    // The callbacks run on the main loop's thread, with its lock held.
    static void OnContextState(pa_context*, void* self)
    {
        pa_threaded_mainloop_signal(static_cast<CPulseDevice*>(self)->m_loop, 0);
    }

    static void OnWrite(pa_stream* stream, size_t bytes, void* self)
    {
        auto* device = static_cast<CPulseDevice*>(self);
        const size_t n = std::min<size_t>(bytes, device->m_length - device->m_written);
        if (n == 0)
            return;
        pa_stream_write(stream, device->m_data + device->m_written, n, nullptr, 0, PA_SEEK_RELATIVE);
        device->m_written += uint32_t(n);
        // A track shorter than the queue starts all the same.
        if (device->m_written == device->m_length) {
            if (pa_operation* trigger = pa_stream_trigger(stream, nullptr, nullptr))
                pa_operation_unref(trigger);
        }
    }

    static void OnTimingUpdated(pa_stream*, int, void* self)
    {
        static_cast<CPulseDevice*>(self)->m_updating = false;
    }

    // Once everything was handed over, running dry is the end of the sound.
    static void OnUnderflow(pa_stream*, void* self)
    {
        auto* device = static_cast<CPulseDevice*>(self);
        if (device->m_written == device->m_length)
            device->m_finished = true;
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    // Guarded by the main loop's lock.
    pa_stream* m_stream = nullptr;
    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_written = 0;
    bool m_finished = false;
    bool m_updating = false;    // a timing report is on its way
};

// ALSA's default device, fed by a thread of ours; snd_pcm_delay says how many
// samples are still queued before the speaker, the plugin's included.
class CAlsaDevice : public ISoundDevice
{
public:
    ~CAlsaDevice() override
    {
        Stop();
        if (m_pcm != nullptr)
            snd_pcm_close(m_pcm);
    }

    bool Open()
    {
        if (snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            m_pcm = nullptr;
            return false;
        }
        // 40 ms of queue in 10 ms periods, resampled by the plug layer as the
        // hardware needs.
        return snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, 40000) == 0;
    }

    void Start(const uint8_t* data, uint32_t length) override
    {
        Stop();
        snd_pcm_drop(m_pcm);
        snd_pcm_prepare(m_pcm);
        {
            std::lock_guard lock(m_mutex);
            m_stamp = {0, 0, SteadyClock::now()};
            m_done = false;
        }
        m_stop = false;
        m_thread = std::thread(&CAlsaDevice::Feed, this, data, length);
    }

    void Stop() override
    {
        if (!m_thread.joinable())
            return;
        m_stop = true;
        m_thread.join();
        // What is queued is dropped: silence at once.
        snd_pcm_drop(m_pcm);
        std::lock_guard lock(m_mutex);
        m_done = true;
    }

    bool Heard(uint32_t& heard) override
    {
        std::lock_guard lock(m_mutex);
        heard = m_stamp.Now();
        return m_thread.joinable() && !m_done;
    }

private:
    void Feed(const uint8_t* data, uint32_t length)
    {
        uint32_t written = 0;
        while (!m_stop) {
            if (written < length) {
                const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, data + written, length - written);
                if (n > 0)
                    written += uint32_t(n);
                else if (n != -EAGAIN && snd_pcm_recover(m_pcm, int(n), 1) < 0)
                    break;
            }
            // A track shorter than the queue starts all the same.
            if (written == length && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
                snd_pcm_start(m_pcm);
            snd_pcm_sframes_t queued = 0;
            if (snd_pcm_delay(m_pcm, &queued) < 0 || queued < 0)
                queued = 0;
            const uint32_t heard = written - std::min<uint32_t>(written, uint32_t(queued));
            {
                std::lock_guard lock(m_mutex);
                m_stamp = {heard, written, SteadyClock::now()};
                if (written == length && queued == 0)
                    m_done = true;
            }
            if (m_done)
                break;
            // With everything written there is no room to wait for.
            if (written < length)
                snd_pcm_wait(m_pcm, 10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Stopped, played out or refused by the device: its clock is over.
        std::lock_guard lock(m_mutex);
        m_done = true;
    }

    snd_pcm_t* m_pcm = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;          // guards m_stamp and m_done
    CHeardStamp m_stamp;
    bool m_done = true;
};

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
        if (m_device == 0)
            return;
        Stop();
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open()
    {
        // SDL would take SIGINT and SIGTERM for quit events that nothing
        // here reads: the program keeps its own handling of them.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        SDL_AudioSpec wanted{};
        wanted.freq = int(kRate);
        wanted.format = AUDIO_U8;
        wanted.channels = 1;
        wanted.samples = kSdlDeviceSamples;
        wanted.callback = &CSdlDevice::FillAudio;
        wanted.userdata = this;
        SDL_AudioSpec got{};
        // No allowed changes: SDL converts to whatever the hardware wants.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
        if (m_device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        m_silence = got.silence;
        return true;
    }

    void Start(const uint8_t* data, uint32_t length) override
    {
        SDL_LockAudioDevice(m_device);
        m_data = data;
        m_length = length;
        m_played = 0;
        m_stamp = {0, 0, SteadyClock::now()};
        m_playing = true;
        SDL_UnlockAudioDevice(m_device);
        SDL_PauseAudioDevice(m_device, 0);
    }

    void Stop() override
    {
        // Once the lock is released the audio thread hands the device only
        // silence; pausing then lets it rest.
        SDL_LockAudioDevice(m_device);
        m_playing = false;
        m_played = 0;
        m_data = nullptr;
        SDL_UnlockAudioDevice(m_device);
        SDL_PauseAudioDevice(m_device, 1);
    }

    bool Heard(uint32_t& heard) override
    {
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

    SDL_AudioDeviceID m_device = 0;
    uint8_t m_silence = kSilence;   // the device's value for silence
    // Shared with the audio thread: written with the device locked.
    const uint8_t* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_played = 0;          // bytes of the buffer handed to SDL
    CHeardStamp m_stamp;
    bool m_playing = false;
};

template <class Device>
std::unique_ptr<ISoundDevice> Opened()
{
    auto device = std::make_unique<Device>();
    if (!device->Open())
        return nullptr;
    return device;
}

// SDL_AUDIODRIVER chooses as it does for SDL: unset, the sound server, else
// ALSA, else whatever SDL finds; "pulseaudio" or "pipewire" the server;
// "alsa" ALSA; any other name that SDL driver.
std::unique_ptr<ISoundDevice> OpenDevice()
{
    const char* named = std::getenv("SDL_AUDIODRIVER");
    const std::string driver = named != nullptr ? named : "";
    std::unique_ptr<ISoundDevice> device;
    if (driver.empty() || driver == "pulseaudio" || driver == "pipewire")
        device = Opened<CPulseDevice>();
    if (device == nullptr && (driver.empty() || driver == "alsa"))
        device = Opened<CAlsaDevice>();
    if (device == nullptr)
        device = Opened<CSdlDevice>();
    return device;
}

} // namespace

// A sound clock that stands still this long while playing is not followed
// (a stalled server or device must not hold the pictures).
constexpr auto kStallLimit = std::chrono::milliseconds(500);

struct CWaveOut::CState
{
    std::unique_ptr<ISoundDevice> Device;  // null when none opened
    const uint8_t* Data = nullptr;         // the prepared buffer; null when none
    uint32_t Length = 0;                   // bytes
    uint32_t LastHeard = 0;                // the clock's last reading since Play
    SteadyClock::time_point LastMoved{};   // when it last moved
};

CWaveOut::CWaveOut() : m_state(std::make_unique<CState>())
{
    m_state->Device = OpenDevice();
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
    }
    return now - m_state->LastMoved < kStallLimit;
}

void CWaveOut::Unprepare()
{
    m_state->Data = nullptr;
    m_state->Length = 0;
}
