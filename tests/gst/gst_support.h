/*
 * Builds a GStreamer pipeline from launch text, runs it, and keeps copies of what its appsinks
 * received along with the errors and warnings posted on its bus. Samples arrive on streaming
 * threads, through a callback that appends to Video or Audio under a lock. The bus is read on the
 * calling thread, inside the play, pause and seek calls, which block until the awaited message, an
 * error or a timeout. A test constructs the pipeline, looks at the parse error, starts playing or
 * pausing, and reads the buffers after that call has returned.
 */
#pragma once
// Pipelines around quenlodemux for tests: what reached the appsinks, and what
// the bus said.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "gst/gst_quenlo.h"

struct SinkBuffer
{
    GstClockTime Pts = GST_CLOCK_TIME_NONE;
    GstClockTime Duration = GST_CLOCK_TIME_NONE;
    uint64_t Offset = 0;
    std::vector<uint8_t> Bytes;
};

// A deep copy, so the result outlives the sample the buffer came from. The buffer must not be
// null: its fields are read directly.
inline SinkBuffer CopyBuffer(GstBuffer* buffer)
{
    SinkBuffer copy;
    copy.Pts = GST_BUFFER_PTS(buffer);
    copy.Duration = GST_BUFFER_DURATION(buffer);
    copy.Offset = GST_BUFFER_OFFSET(buffer);
    copy.Bytes.resize(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, copy.Bytes.data(), copy.Bytes.size());
    return copy;
}

// A pipeline from a gst-launch description whose appsinks are called
// "video" and "audio" (either may be missing).
class CTestPipeline
{
public:
    explicit CTestPipeline(const std::string& description)
    {
        // The order matters: registering needs an initialised GStreamer, and parsing looks
        // elements up by name, so registration comes first.
        gst_init(nullptr, nullptr);
        gst_quenlo_register_static();
        GError* error = nullptr;
        m_pipeline = gst_parse_launch(description.c_str(), &error);
        // gst_parse_launch can report an error and still return a pipeline, so a non-null
        // m_pipeline doesn't mean that the description was good.
        if (error != nullptr) {
            m_parseError = error->message;
            g_error_free(error);
        }
        for (auto& [name, buffers] : {std::pair<const char*, std::vector<SinkBuffer>*>("video", &Video),
                                      std::pair<const char*, std::vector<SinkBuffer>*>("audio", &Audio)}) {
            GstElement* sink = m_pipeline != nullptr ? gst_bin_get_by_name(GST_BIN(m_pipeline), name) : nullptr;
            if (sink == nullptr)
                continue;
            // Both vectors grow together, so index i means the same sink in each; a missing sink
            // is skipped in both.
            m_sinks.push_back({this, buffers});
            m_appsinks.push_back(sink);
        }
        // Pointers into m_sinks are taken only once it is complete.
        for (size_t i = 0; i < m_appsinks.size(); ++i) {
            GstAppSinkCallbacks callbacks {};
            callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
                auto* target = static_cast<SinkTarget*>(data);
                GstSample* sample = gst_app_sink_pull_sample(appsink);
                // The video and audio sinks may call back on different threads, and Seek clears
                // the vectors from the test's thread.
                std::lock_guard<std::mutex> hold(target->Owner->m_lock);
                target->Buffers->push_back(CopyBuffer(gst_sample_get_buffer(sample)));
                gst_sample_unref(sample);
                return GST_FLOW_OK;
            };
            gst_app_sink_set_callbacks(GST_APP_SINK(m_appsinks[i]), &callbacks, &m_sinks[i], nullptr);
        }
    }
    ~CTestPipeline()
    {
        // Going to NULL stops the streaming threads before the vectors and the lock they use are
        // destroyed.
        if (m_pipeline != nullptr)
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
        for (GstElement* sink : m_appsinks)
            gst_object_unref(sink);
        if (m_pipeline != nullptr)
            gst_object_unref(m_pipeline);
    }
    // The callbacks hold addresses of m_sinks entries, which point back to this object, so it
    // can't be copied.
    CTestPipeline(const CTestPipeline&) = delete;
    CTestPipeline& operator=(const CTestPipeline&) = delete;

    GstElement* Get() const { return m_pipeline; }
    const std::string& ParseError() const { return m_parseError; }

    // Plays to the end: true on EOS; Error holds the first error's text.
    bool PlayToEnd()
    {
        if (m_pipeline == nullptr)
            return false;
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
        return WaitFor(GST_MESSAGE_EOS);
    }

    // Pauses and waits for the pictures to stand still (preroll).
    bool Pause()
    {
        gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
        return WaitFor(GST_MESSAGE_ASYNC_DONE);
    }

    // A flushing seek; waits for the new preroll. The buffers so far are dropped.
    bool Seek(GstClockTime time, GstSeekFlags flags)
    {
        {
            // Released before the seek: a flushing seek waits for the streaming threads, and one
            // of them may be in the callback waiting for this lock.
            std::lock_guard<std::mutex> hold(m_lock);
            Video.clear();
            Audio.clear();
        }
        if (!gst_element_seek(m_pipeline, 1.0, GST_FORMAT_TIME, GstSeekFlags(flags | GST_SEEK_FLAG_FLUSH),
                              GST_SEEK_TYPE_SET, gint64(time), GST_SEEK_TYPE_NONE, -1))
            return false;
        return WaitFor(GST_MESSAGE_ASYNC_DONE);
    }

    // The prerolled buffer of an appsink ("video" or "audio"), and its segment.
    bool Preroll(const char* name, SinkBuffer& buffer, GstSegment& segment)
    {
        // Returns a new reference, dropped as soon as the sample is in hand. On failure `buffer`
        // and `segment` stay untouched.
        GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
        GstSample* sample =
            sink != nullptr ? gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 5 * GST_SECOND) : nullptr;
        if (sink != nullptr)
            gst_object_unref(sink);
        if (sample == nullptr)
            return false;
        buffer = CopyBuffer(gst_sample_get_buffer(sample));
        gst_segment_copy_into(gst_sample_get_segment(sample), &segment);
        gst_sample_unref(sample);
        return true;
    }

    std::vector<SinkBuffer> Video;
    std::vector<SinkBuffer> Audio;
    std::string Error;
    std::vector<std::string> Warnings;

private:
    struct SinkTarget
    {
        CTestPipeline* Owner;
        std::vector<SinkBuffer>* Buffers;
    };

    // Pops the wanted type, errors and warnings; other messages met on the way are discarded. An
    // error or 20 seconds of silence ends the wait with false. A warning is recorded and starts
    // the 20 seconds anew.
    bool WaitFor(GstMessageType wanted)
    {
        GstBus* bus = gst_element_get_bus(m_pipeline);
        bool reached = false;
        for (;;) {
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus, 20 * GST_SECOND, GstMessageType(wanted | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
            if (message == nullptr)
                break;
            // Kept aside because the message is released before the last comparisons.
            const GstMessageType type = GST_MESSAGE_TYPE(message);
            if (type == GST_MESSAGE_ERROR || type == GST_MESSAGE_WARNING) {
                GError* error = nullptr;
                if (type == GST_MESSAGE_ERROR)
                    gst_message_parse_error(message, &error, nullptr);
                else
                    gst_message_parse_warning(message, &error, nullptr);
                (type == GST_MESSAGE_ERROR ? Error : Warnings.emplace_back()) = error->message;
                g_error_free(error);
            }
            gst_message_unref(message);
            if (type == wanted) {
                reached = true;
                break;
            }
            if (type == GST_MESSAGE_ERROR)
                break;
        }
        gst_object_unref(bus);
        return reached;
    }

    GstElement* m_pipeline = nullptr;
    std::string m_parseError;
    std::vector<GstElement*> m_appsinks;  // owned references
    // Must not grow after the constructor: the callbacks hold pointers to its elements.
    std::vector<SinkTarget> m_sinks;
    std::mutex m_lock;
};
