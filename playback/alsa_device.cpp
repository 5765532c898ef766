#include "playback/sound_device.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include <alsa/asoundlib.h>

namespace {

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

} // namespace

std::unique_ptr<ISoundDevice> OpenAlsaDevice()
{
    auto device = std::make_unique<CAlsaDevice>();
    if (!device->Open())
        return nullptr;
    return device;
}
