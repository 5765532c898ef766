// libFuzzer target: any bytes through quenlodemux, as GStreamer players meet
// a file: pulled whole from a file source, then streamed through appsrc in
// pieces (push mode, where a cut stream ends cleanly), with a seek to a time
// that the input picks while paused.
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "fuzz/input_file.h"
#include "gst/gst_quenlo.h"
#include "vid/vid_blocks.h"

namespace {

// Pictures past this many pixels cost milliseconds each: leave their sizes
// to the core's own target, so the fuzzer spends its time on the element.
constexpr uint64_t kMaxPixels = 1u << 14;

// Waits for one of `types`; false on an error, the end, or after 5 s.
bool WaitFor(GstElement* pipeline, GstMessageType types)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 5 * GST_SECOND, GstMessageType(types | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
    const bool reached = message != nullptr && (GST_MESSAGE_TYPE(message) & types) != 0;
    if (message != nullptr)
        gst_message_unref(message);
    gst_object_unref(bus);
    return reached;
}

// Waits until the demuxer has added all its pads (it has loaded the movie):
// false on an error first, or after 5 s.
bool WaitForPads(GstElement* pipeline, const std::atomic<bool>& padsDone)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    bool failed = false;
    for (int waited = 0; !padsDone && !failed && waited < 5000; ++waited) {
        GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_MSECOND, GST_MESSAGE_ERROR);
        failed = message != nullptr;
        if (message != nullptr)
            gst_message_unref(message);
    }
    gst_object_unref(bus);
    return padsDone && !failed;
}

// Plays to the end or the first error; with `seekAt` (in 255ths of the
// duration) it seeks there first, while paused.
void Play(GstElement* pipeline, const std::atomic<bool>& padsDone, int seekAt)
{
    if (seekAt >= 0) {
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        if (!WaitForPads(pipeline, padsDone)) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            return;
        }
        gint64 duration = 0;
        if (gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) && duration > 0) {
            const auto flags =
                GstSeekFlags(GST_SEEK_FLAG_FLUSH | (seekAt & 1 ? GST_SEEK_FLAG_KEY_UNIT : GST_SEEK_FLAG_ACCURATE));
            gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, duration / 255 * seekAt);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    WaitFor(pipeline, GST_MESSAGE_EOS);
    gst_element_set_state(pipeline, GST_STATE_NULL);
}

// Each pad the demuxer adds gets a queue and a sink of its own. The sinks
// never hold up a state change (no preroll), so elements added while the
// pipeline changes state cannot leave it waiting.
void LinkSink(GstElement*, GstPad* pad, gpointer pipeline)
{
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), queue, sink, nullptr);
    gst_element_link(queue, sink);
    gst_element_sync_state_with_parent(sink);
    gst_element_sync_state_with_parent(queue);
    GstPad* input = gst_element_get_static_pad(queue, "sink");
    gst_pad_link(pad, input);
    gst_object_unref(input);
}

GstElement* Launch(const std::string& source, std::atomic<bool>& padsDone)
{
    const std::string description = source + " ! quenlodemux name=d";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (pipeline == nullptr)
        return nullptr;
    GstElement* demux = gst_bin_get_by_name(GST_BIN(pipeline), "d");
    g_signal_connect(demux, "pad-added", G_CALLBACK(LinkSink), pipeline);
    g_signal_connect(demux, "no-more-pads",
                     G_CALLBACK(+[](GstElement*, gpointer done) { *static_cast<std::atomic<bool>*>(done) = true; }),
                     &padsDone);
    gst_object_unref(demux);
    return pipeline;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        gst_init(nullptr, nullptr);
        return gst_quenlo_register_static() != FALSE;
    }();
    static InputFile input;
    if (!ready || (size >= 11 && uint64_t(ReadU16(data + 7)) * ReadU16(data + 9) > kMaxPixels)
        || !input.Put(data, size))
        return 0;
    const int seekAt = size != 0 ? data[size - 1] : -1;

    std::atomic<bool> pulledPads = false;
    if (GstElement* pulled = Launch("filesrc location=" + input.Path, pulledPads)) {
        Play(pulled, pulledPads, seekAt);
        gst_object_unref(pulled);
    }

    // Push mode, in pieces whose size the input picks.
    std::atomic<bool> pushedPads = false;
    GstElement* pushed = Launch("appsrc name=src", pushedPads);
    if (pushed == nullptr)
        return 0;
    GstElement* source = gst_bin_get_by_name(GST_BIN(pushed), "src");
    gst_element_set_state(pushed, GST_STATE_PLAYING);
    const size_t piece = size != 0 ? 1 + data[0] % 64 * 97 : 1;
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        GstBuffer* buffer = gst_buffer_new_memdup(data + at, n);
        if (gst_app_src_push_buffer(GST_APP_SRC(source), buffer) != GST_FLOW_OK)
            break;
    }
    gst_app_src_end_of_stream(GST_APP_SRC(source));
    WaitFor(pushed, GST_MESSAGE_EOS);
    gst_element_set_state(pushed, GST_STATE_NULL);
    gst_object_unref(source);
    gst_object_unref(pushed);
    return 0;
}
