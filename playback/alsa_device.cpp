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
    ~CAlsaDevice() override { Stop(); }

    // Tries the device once; it is opened again for each play.
    bool Open()
    {
        const bool opened = OpenPcm();
        ClosePcm();
        return opened;
    }

    void Start(const uint8_t* data, uint32_t length) override
    {
        Stop();
        {
            std::lock_guard lock(m_mutex);
            m_stamp = {0, 0, SteadyClock::now()};
            m_done = false;
        }
        if (!OpenPcm()) {
            ClosePcm();
            std::lock_guard lock(m_mutex);
            m_done = true;
            return;
        }
        m_stop = false;
        m_thread = std::thread(&CAlsaDevice::Feed, this, data, length);
    }

    // An open device rests only in appearance: a sound server's plugin
    // keeps waking with the server's cycle. Only a closed one rests.
    void Stop() override
    {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
        }
        // What is queued is dropped: silence at once.
        ClosePcm();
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
        // The track, then its ending: a fade from its last sample to silence.
        uint8_t ending[kFadeSamples];
        const uint32_t endingLength = length != 0 ? kFadeSamples : 0;
        if (length != 0)
            FillEnding(data[length - 1], kDeviceSilence, 0, ending, kFadeSamples);
        const uint32_t total = length + endingLength;
        uint32_t written = 0;
        while (!m_stop) {
            if (written < total) {
                const bool inTrack = written < length;
                const uint8_t* from = inTrack ? data + written : ending + (written - length);
                const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, from, inTrack ? length - written : total - written);
                if (n > 0)
                    written += uint32_t(n);
                else if (n != -EAGAIN && snd_pcm_recover(m_pcm, int(n), 1) < 0)
                    break;
            }
            // A track shorter than the queue starts all the same.
            if (written == total && snd_pcm_state(m_pcm) == SND_PCM_STATE_PREPARED)
                snd_pcm_start(m_pcm);
            snd_pcm_sframes_t queued = 0;
            if (snd_pcm_delay(m_pcm, &queued) < 0 || queued < 0)
                queued = 0;
            const uint32_t played = std::min(written - std::min<uint32_t>(written, uint32_t(queued)), length);
            // PipeWire's plugin may never report an empty queue: with its ring
            // run dry its delay stays at about the server's own latency. So a
            // dry ring is the end too; asking for the room is what brings the
            // plugin's state up to date (without it the state stays RUNNING).
            const bool drained = written == total && (queued == 0 || RingIsDry());
            {
                std::lock_guard lock(m_mutex);
                // A clock that stands is stamped where it stood still, so that
                // it stops at what was taken and the stall guard can see it,
                // instead of moving by the time since each report.
                if (played != m_stamp.Heard || played == 0)
                    m_stamp.At = SteadyClock::now();
                m_stamp.Heard = played;
                m_stamp.Taken = std::min(written, length);
                if (drained)
                    m_done = true;
            }
            if (m_done)
                break;
            // With everything written there is no room to wait for.
            if (written < total)
                snd_pcm_wait(m_pcm, 10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Stopped, played out or refused by the device: its clock is over.
        std::lock_guard lock(m_mutex);
        m_done = true;
    }

    bool RingIsDry()
    {
        const snd_pcm_sframes_t room = snd_pcm_avail(m_pcm);
        return room < 0 || snd_pcm_uframes_t(room) >= m_queueLength || snd_pcm_state(m_pcm) == SND_PCM_STATE_XRUN;
    }

    bool OpenPcm()
    {
        if (snd_pcm_open(&m_pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            m_pcm = nullptr;
            return false;
        }
        // 40 ms of queue in 10 ms periods, resampled by the plug layer as the
        // hardware needs.
        snd_pcm_uframes_t period = 0;
        return snd_pcm_set_params(m_pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, 40000) == 0
            && snd_pcm_get_params(m_pcm, &m_queueLength, &period) == 0;
    }

    void ClosePcm()
    {
        if (m_pcm == nullptr)
            return;
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }

    snd_pcm_t* m_pcm = nullptr;  // open while playing only
    snd_pcm_uframes_t m_queueLength = 0;  // the ring's size in samples
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;  // guards m_stamp and m_done
    CHeardStamp m_stamp;
    bool m_done = true;
};

}  // namespace

std::unique_ptr<ISoundDevice> OpenAlsaDevice() { return Opened<CAlsaDevice>(); }
