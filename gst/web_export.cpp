#include "gst/web_export.h"

#include <algorithm>
#include <thread>

#include <gst/gst.h>

#include "gst/gst_quenlo.h"

namespace {

struct RequiredElement
{
    const char* Factory;
    const char* Package;
};

constexpr RequiredElement kWebMElements[] = {
    {"vp9enc", "gstreamer1.0-plugins-good"},
    {"webmmux", "gstreamer1.0-plugins-good"},
    {"vorbisenc", "gstreamer1.0-plugins-base"},
};
constexpr RequiredElement kMp4Elements[] = {
    {"x264enc", "gstreamer1.0-plugins-ugly"},
    {"mp4mux", "gstreamer1.0-plugins-good"},
    {"opusenc", "gstreamer1.0-plugins-base"},
};
constexpr RequiredElement kCommonElements[] = {
    {"filesrc", "libgstreamer1.0-0"},
    {"filesink", "libgstreamer1.0-0"},
    {"videoconvert", "gstreamer1.0-plugins-base"},
    {"videoscale", "gstreamer1.0-plugins-base"},
    {"audioconvert", "gstreamer1.0-plugins-base"},
    {"audioresample", "gstreamer1.0-plugins-base"},
    {"videobox", "gstreamer1.0-plugins-good"},
};

template <size_t N> bool FindMissing(const RequiredElement (&elements)[N], std::string& message)
{
    for (const RequiredElement& element : elements) {
        GstElementFactory* factory = gst_element_factory_find(element.Factory);
        if (factory == nullptr) {
            message = std::string("This export needs GStreamer's ") + element.Factory + " element: install "
                + element.Package + ".";
            return true;
        }
        gst_object_unref(factory);
    }
    return false;
}

// The encoders' own scales: a lower quantiser is a better picture.
uint32_t Vp9Quantiser(uint32_t quality)
{
    return 4 + (10000 - quality) * 59 / 10000;  // 4 (best) .. 63
}
uint32_t H264Quantiser(uint32_t quality)
{
    return 10 + (10000 - quality) * 40 / 10000;  // 10 (best) .. 50
}

// Black columns (or rows) to add to a side of `size` pixels: the muxers take
// pictures of at least 16 pixels a side, and H.264's 4:2:0 an even size.
uint32_t Padding(uint32_t size, bool even)
{
    uint32_t padded = std::max(size, 16u);
    if (even && padded % 2 != 0)
        ++padded;
    return padded - size;
}

// The pipeline, every value in it a number we made: the file names are set
// as properties afterwards, never parsed. The sound side's queues take the
// whole track, which is small: the video encoder holds back frames before it
// gives any, and a sound queue that filled meanwhile would stop the demuxer.
std::string Description(const WebExportOptions& options, bool withSound)
{
    const uint32_t width = uint32_t(options.Width) * options.Scale;
    const uint32_t height = uint32_t(options.Height) * options.Scale;
    const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    // Scaled first, in the demuxer's BGR, so that each colour stays a block
    // of pixels; then 4:2:0, the form every browser decodes.
    std::string video = "filesrc name=in ! quenlodemux name=demux demux.video_0 ! queue"
                        " ! videoscale method=nearest-neighbour ! video/x-raw,width="
        + std::to_string(width) + ",height=" + std::to_string(height);
    const bool even = options.Format == WebFormat::Mp4;
    const uint32_t right = Padding(width, even);
    const uint32_t bottom = Padding(height, even);
    if (right != 0 || bottom != 0)
        video += " ! videobox right=-" + std::to_string(right) + " bottom=-" + std::to_string(bottom);
    const std::string unbounded = " ! queue max-size-time=0 max-size-buffers=0 max-size-bytes=0";
    // WebM's sound is Vorbis: Chromium refuses to start a WebM of video and
    // Opus as webmmux writes it ("demuxer seek failed"), and plays Vorbis.
    const std::string encoder = options.Format == WebFormat::WebM ? "vorbisenc" : "opusenc bitrate=64000";
    const std::string audio =
        " demux.audio_0" + unbounded + " ! audioconvert ! audioresample ! " + encoder + unbounded + " ! mux.";
    if (options.Format == WebFormat::WebM) {
        const std::string q = std::to_string(Vp9Quantiser(options.Quality));
        video += " ! videoconvert ! video/x-raw,format=I420 ! vp9enc deadline=1 cpu-used=5 row-mt=true threads="
            + std::to_string(threads) + " end-usage=vbr target-bitrate=0 min-quantizer=" + q + " max-quantizer=" + q
            + " ! queue ! webmmux name=mux ! filesink name=out";
    } else {
        // No B-frames: their reordering would start the pictures late in
        // players that ignore the edit list.
        video +=
            " ! videoconvert ! video/x-raw,format=I420 ! x264enc speed-preset=faster bframes=0 pass=qual quantizer="
            + std::to_string(H264Quantiser(options.Quality)) + " threads=" + std::to_string(threads)
            + " ! video/x-h264,profile=high ! queue ! mp4mux name=mux faststart=true ! filesink name=out";
    }
    return withSound ? video + audio : video;
}

// Runs the pipeline to its end; false with the first error's text.
bool Run(GstElement* pipeline, const WebProgress& progress, std::string& message)
{
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        message = "The pipeline would not start.";
        return false;
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    bool ended = false, failed = false;
    while (!ended && !failed) {
        GstMessage* m =
            gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (m == nullptr) {
            gint64 position = 0;
            if (progress && gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) && position > 0)
                progress(uint64_t(position));
            continue;
        }
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
            ended = true;
        } else {
            GError* error = nullptr;
            gst_message_parse_error(m, &error, nullptr);
            message = error != nullptr ? error->message : "GStreamer failed.";
            g_clear_error(&error);
            failed = true;
        }
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    return ended;
}

// The largest side libvpx's VP9 and x264 encode.
constexpr uint32_t kLargestSide = 16384;

}  // namespace

WebExportResult ExportWeb(const std::string& input, const std::string& output, const WebExportOptions& options,
                          const WebProgress& progress)
{
    WebExportResult result;
    const uint32_t width = uint32_t(options.Width) * options.Scale;
    const uint32_t height = uint32_t(options.Height) * options.Scale;
    if (width > kLargestSide || height > kLargestSide) {
        result.Message = "A picture of " + std::to_string(width) + " x " + std::to_string(height) + " is larger than "
            + (options.Format == WebFormat::WebM ? "VP9" : "H.264") + " takes (" + std::to_string(kLargestSide)
            + " pixels a side); choose a smaller --scale.";
        return result;
    }
    gst_init(nullptr, nullptr);
    if (!gst_quenlo_register_static()) {
        result.Message = "The movie reader could not be registered with GStreamer.";
        return result;
    }
    if (FindMissing(kCommonElements, result.Message)
        || (options.Format == WebFormat::WebM ? FindMissing(kWebMElements, result.Message)
                                              : FindMissing(kMp4Elements, result.Message)))
        return result;

    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(Description(options, options.Sound).c_str(), &error);
    if (pipeline == nullptr || error != nullptr) {
        result.Message = error != nullptr ? error->message : "The pipeline could not be made.";
        g_clear_error(&error);
        if (pipeline != nullptr)
            gst_object_unref(pipeline);
        return result;
    }
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    g_object_set(in, "location", input.c_str(), nullptr);
    g_object_set(out, "location", output.c_str(), nullptr);
    gst_object_unref(in);
    gst_object_unref(out);
    result.Ok = Run(pipeline, progress, result.Message);
    gst_object_unref(pipeline);
    return result;
}
