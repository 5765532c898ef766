#include "playback/sound_device.h"

#include <algorithm>
#include <chrono>

#include <pulse/pulseaudio.h>

namespace {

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
        const pa_sample_spec spec {PA_SAMPLE_U8, kRate, 1};
        m_stream = pa_stream_new(m_context, "Movie sound", &spec, nullptr);
        if (m_stream != nullptr) {
            m_data = data;
            m_length = length;
            m_written = 0;
            m_ended = 0;
            m_finished = false;
            m_updating = false;
            pa_stream_set_write_callback(m_stream, &CPulseDevice::OnWrite, this);
            pa_stream_set_underflow_callback(m_stream, &CPulseDevice::OnUnderflow, this);
            // A short queue: Stop is heard at once and the first sample goes
            // out soon; the reported time covers whatever the server adds.
            pa_buffer_attr attr {};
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
            const CHeardStamp stamp {uint32_t(at), m_written, SteadyClock::now() - age};
            heard = stamp.Now();
            playing = heard < m_length;
            // Fresh reports keep a device clock that runs off from ours in step.
            if (age > kReportEvery && !m_updating) {
                if (pa_operation* update =
                        pa_stream_update_timing_info(m_stream, &CPulseDevice::OnTimingUpdated, this)) {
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
        size_t left = bytes;
        if (device->m_written < device->m_length) {
            const size_t n = std::min<size_t>(left, device->m_length - device->m_written);
            pa_stream_write(stream, device->m_data + device->m_written, n, nullptr, 0, PA_SEEK_RELATIVE);
            device->m_written += uint32_t(n);
            left -= n;
            // A track shorter than the queue starts all the same.
            if (device->m_written == device->m_length) {
                if (pa_operation* trigger = pa_stream_trigger(stream, nullptr, nullptr))
                    pa_operation_unref(trigger);
            }
        }
        // Past the track: its ending, then silence until Stop. The stream
        // must never run dry: PipeWire's server plays a dry 8-bit stream as
        // full-scale negative samples until it is fed or gone.
        void* buffer = nullptr;
        if (left != 0 && device->m_length != 0 && pa_stream_begin_write(stream, &buffer, &left) == 0
            && buffer != nullptr) {
            FillEnding(device->m_data[device->m_length - 1], kDeviceSilence, device->m_ended,
                       static_cast<uint8_t*>(buffer), left);
            pa_stream_write(stream, buffer, left, nullptr, 0, PA_SEEK_RELATIVE);
            device->m_ended += left;
        }
    }

    static void OnTimingUpdated(pa_stream*, int, void* self) { static_cast<CPulseDevice*>(self)->m_updating = false; }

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
    uint32_t m_written = 0;  // samples of the track handed over
    uint64_t m_ended = 0;  // samples of its ending handed over
    bool m_finished = false;
    bool m_updating = false;  // a timing report is on its way
};

}  // namespace

std::unique_ptr<ISoundDevice> OpenPulseDevice() { return Opened<CPulseDevice>(); }
