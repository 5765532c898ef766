/*
 * Decodes a video file through a GStreamer pipeline and gives either its pictures, one at a time
 * as RGB, or its whole sound as mono floats; one opening serves one of the two. Open builds and
 * starts the pipeline, and decodebin's threads then call back into State to attach a branch for
 * each stream they find. Those threads leave their results in State under Lock, while the caller's
 * thread reads the pipeline's messages and turns failures into error texts. For pictures the order
 * is Open, then Next until it returns false; for sound it is Open, Drain, TakeSound.
 * ReadVideoSound runs the second sequence and shifts the sound so that it starts with the first
 * picture.
 */
#include "encode/video_source.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "encode/movie_sound.h"
#include "gst/gst_quenlo.h"

// Completes two messages in Handle, which put it after a semicolon and add the full stop, so it
// starts in lower case and ends without one.
const char* const kReadableVideos =
    "pictures can be PNG, JPEG or BMP files, videos WebM or Matroska (VP8, VP9), Ogg (Theora), "
    "AVI (Motion JPEG, PNG, uncompressed) or .vid movies";

namespace {

// The longest single wait on the bus or the picture sink. Between waits the loops of Next and
// Drain look at failures, limits and stalls, so this also sets how soon those are noticed.
constexpr GstClockTime kWait = 100 * GST_MSECOND;

// The element comes with a floating reference that a bin takes over when it is added; one that
// never enters a bin has to be unreferenced by hand. Null when the element's plugin is not
// installed.
GstElement* Make(const char* factory) { return gst_element_factory_make(factory, nullptr); }

}  // namespace

// Shared by the caller's thread and the pipeline's threads. Its address is the `data` of the
// callbacks, so it must stay where it is until the pipeline has stopped.
struct CVideoSource::State
{
    std::string Name;  // quoted path, for messages
    // The one element State holds a reference to; those added to it belong to it and go with it.
    GstElement* Pipeline = nullptr;
    GstElement* Convert = nullptr;  // head of the picture branch
    // The appsink Next pulls from; null when only sound was asked for.
    GstElement* Pictures = nullptr;
    // Set before the pipeline starts and not changed after, so callbacks read it without Lock.
    bool WithPictures = false;

    std::mutex Lock;  // guards what decodebin's threads hand over
    bool VideoLinked = false;
    bool AudioLinked = false;
    // Atomic because OnNoMorePads sets it without taking Lock.
    std::atomic<bool> NoMorePads {false};
    std::vector<float> Sound;
    // 0 until the first sound buffer arrives, which also tells TakeSound's caller that there was
    // no sound.
    uint32_t SoundRate = 0;
    GstClockTime SoundStart = GST_CLOCK_TIME_NONE;
    GstClockTime FirstPicture = GST_CLOCK_TIME_NONE;  // sound alone: the earliest picture's time
    std::string Missing;  // what no installed plugin decodes
    bool OutOfMemory = false;
    std::string SoundTooLong;  // the sound passed the longest track a movie holds
    uint64_t MaxPixels = UINT64_MAX;
    std::string PicturesTooLarge;  // the pictures have more than MaxPixels

    // From here to PicturesDone the fields are used by the caller's thread alone and need no lock.
    GstClockTime FirstTime = GST_CLOCK_TIME_NONE;
    GstClockTime LastTime = 0;
    uint64_t Count = 0;
    bool Ended = false;  // the pipeline has said so
    bool PicturesDone = false;  // Next has handed out the last picture

    // Buffers read from the file or decoded: a pipeline that moves none
    // for StallLimit while we wait on it, and says neither EOS nor ERROR,
    // is stuck (a damaged file can leave a demuxer waiting for good).
    std::atomic<uint64_t> Moved {0};
    // The value of Moved when it was last seen to change; StillSince is when that was.
    uint64_t SeenMoved = 0;
    gint64 StillSince = 0;  // microseconds, monotonic
    gint64 StallLimit = 0;

    void StartWatch()
    {
        // Drain and Next start a new watch at each call. Time the caller spends between two
        // pictures, while a full appsink may hold the pipeline still, therefore doesn't count as a
        // stall.
        SeenMoved = Moved;
        StillSince = g_get_monotonic_time();
    }

    // True (and `error`) once nothing has moved for StallLimit since the
    // last StartWatch or the last movement.
    bool Stuck(std::string& error)
    {
        // Only a change in the count matters, not its size. With a limit of 30 s, a count that
        // stays at 812 from second 5 on makes this true at the first look from second 35. With a
        // limit of 0 the first look without movement is enough.
        const uint64_t moved = Moved;
        const gint64 now = g_get_monotonic_time();
        if (moved != SeenMoved) {
            SeenMoved = moved;
            StillSince = now;
            return false;
        }
        if (now - StillSince < StallLimit)
            return false;
        error = Name + " is not a readable video: its decoding stopped before the end, with nothing read or decoded in "
            + std::to_string(StallLimit / G_USEC_PER_SEC) + " s.";
        return true;
    }

    static GstPadProbeReturn OnMoved(GstPad*, GstPadProbeInfo*, gpointer data)
    {
        // Runs on streaming threads, hence the atomic counter. A buffer list counts as one
        // movement, which is enough for Stuck.
        ++static_cast<State*>(data)->Moved;
        return GST_PAD_PROBE_OK;
    }

    ~State()
    {
        // Going to NULL stops the streaming threads, so no callback can reach State afterwards. It
        // has to happen here, before the members they use are destroyed and before the reference
        // is dropped.
        if (Pipeline != nullptr) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
    }

    static GstFlowReturn OnSound(GstAppSink* sink, gpointer data)
    {
        // Called on a streaming thread for each sample. Pulling it at once keeps the appsink's
        // queue from growing; the samples collect in Sound until TakeSound.
        auto* state = static_cast<State*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        // No sample means the stream has ended or the sink is being stopped.
        if (sample == nullptr)
            return GST_FLOW_EOS;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstAudioInfo info;
        GstMapInfo map;
        if (buffer != nullptr && gst_audio_info_from_caps(&info, gst_sample_get_caps(sample))
            && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            std::lock_guard<std::mutex> hold(state->Lock);
            // The first buffer fixes the rate and the start time; later ones are simply appended,
            // whatever their times.
            if (state->SoundRate == 0) {
                state->SoundRate = uint32_t(GST_AUDIO_INFO_RATE(&info));
                state->SoundStart = GST_BUFFER_PTS(buffer);
            }
            const float* samples = reinterpret_cast<const float*>(map.data);
            // Checked before it grows: a long track need not fill the memory to be refused.
            const size_t count = map.size / sizeof(float);
            if (state->SoundTooLong.empty()
                && CheckMovieSoundLength(state->Sound.size() + count, state->SoundRate, state->Name,
                                         state->SoundTooLong)) {
                // An exception must not pass through GStreamer's C code, so the failure is noted
                // here and Drain reports it.
                try {
                    state->Sound.insert(state->Sound.end(), samples, samples + count);
                } catch (const std::bad_alloc&) {
                    state->OutOfMemory = true;
                }
            }
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        // Also returned after the sound was refused or memory ran out: Drain finds the noted
        // reason and gives that, where a flow error would bring a vaguer message from the
        // pipeline.
        return GST_FLOW_OK;
    }

    static GstPadProbeReturn OnPicture(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        // Keeps the smallest time, not the first to arrive: times of 40, 0 and 20 ms leave 0.
        // TakeSound needs it because nothing calls Next when only sound is read.
        if (buffer != nullptr && GST_BUFFER_PTS_IS_VALID(buffer)) {
            std::lock_guard<std::mutex> hold(state->Lock);
            if (!GST_CLOCK_TIME_IS_VALID(state->FirstPicture) || GST_BUFFER_PTS(buffer) < state->FirstPicture)
                state->FirstPicture = GST_BUFFER_PTS(buffer);
        }
        return GST_PAD_PROBE_OK;
    }

    // Links one stream decodebin found: the first pictures or the first
    // sound to us, as asked, anything else to a sink that drops it.
    static void OnPad(GstElement*, GstPad* pad, gpointer data)
    {
        auto* state = static_cast<State*>(data);
        // Runs on a decodebin thread. A pad that has not settled its format has no current caps,
        // so what it could produce is asked for instead.
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (caps == nullptr)
            caps = gst_pad_query_caps(pad, nullptr);
        // The name points into `caps`, so it is compared before the caps are released.
        const char* kind = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        const bool video = std::strncmp(kind, "video/", 6) == 0;
        const bool audio = std::strncmp(kind, "audio/", 6) == 0;
        int width = 0, height = 0;
        const bool sized = gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &width)
            && gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &height);
        gst_caps_unref(caps);
        // Put on pads whose data is dropped too: a long stretch in which only an unwanted stream
        // moves is still progress for Stuck.
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), OnMoved,
                          state, nullptr);
        std::lock_guard<std::mutex> hold(state->Lock);
        // Pictures past the limit are refused before one is converted or kept.
        if (video && !state->VideoLinked && state->WithPictures && sized
            && uint64_t(width) * uint64_t(height) > state->MaxPixels) {
            // With a limit of 16777216, 8192 x 4096 gives 33554432 and is refused. VideoLinked
            // stays false and the pad goes on to a fakesink below; Next reports this text before
            // it would say that there are no pictures.
            state->PicturesTooLarge = state->Name + ": pictures of " + std::to_string(width) + " x "
                + std::to_string(height) + " pixels are too large to read here. Pictures of up to "
                + std::to_string(state->MaxPixels) + " pixels can be read.";
        } else if (video && !state->VideoLinked && state->WithPictures) {
            GstPad* sinkPad = gst_element_get_static_pad(state->Convert, "sink");
            state->VideoLinked = gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
            gst_object_unref(sinkPad);
            return;
        }
        GstElement* head = nullptr;
        if (video && !state->WithPictures)
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnPicture, state, nullptr);
        if (audio && !state->WithPictures && !state->AudioLinked) {
            // Converts to one channel of 32-bit floats but does not resample, so SoundRate is the
            // rate the decoder gave.
            GstElement* convert = Make("audioconvert");
            GstElement* filter = Make("capsfilter");
            GstElement* sink = Make("appsink");
            if (convert == nullptr || filter == nullptr || sink == nullptr)
                return;
            GstCaps* mono = gst_caps_from_string("audio/x-raw,format=F32LE,channels=1,layout=interleaved");
            g_object_set(filter, "caps", mono, nullptr);
            gst_caps_unref(mono);
            // Without `sync` sound arrives as fast as it decodes rather than at playing speed;
            // without `async` the running pipeline need not wait for this late sink to get its
            // first buffer.
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            GstAppSinkCallbacks callbacks {};
            callbacks.new_sample = OnSound;
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, state, nullptr);
            gst_bin_add_many(GST_BIN(state->Pipeline), convert, filter, sink, nullptr);
            gst_element_link_many(convert, filter, sink, nullptr);
            // Elements added to a running pipeline start out stopped. They are started from the
            // sink upwards, so none passes data to one that isn't ready.
            gst_element_sync_state_with_parent(sink);
            gst_element_sync_state_with_parent(filter);
            gst_element_sync_state_with_parent(convert);
            head = convert;
            state->AudioLinked = true;
        } else {
            // An unlinked pad would return a not-linked error to the demuxer and could end the
            // reading, so unwanted streams need a sink as well.
            head = Make("fakesink");
            if (head == nullptr)
                return;
            g_object_set(head, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add(GST_BIN(state->Pipeline), head);
            gst_element_sync_state_with_parent(head);
        }
        // Linked last, when the branch is in the pipeline and running, so the first buffer finds
        // it ready.
        GstPad* sinkPad = gst_element_get_static_pad(head, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
    }

    static void OnNoMorePads(GstElement*, gpointer data) { static_cast<State*>(data)->NoMorePads = true; }

    // Handles one thing the pipeline says; false (and `error`) when it failed.
    bool Handle(GstMessage* message, std::string& error)
    {
        // Takes over the message and releases it at the end. It locks Lock itself, so callers must
        // not hold it.
        bool ok = true;
        // Not a failure in itself: a file whose sound has no decoder may still give its pictures.
        // The first description is kept to explain an error that may follow.
        if (gst_is_missing_plugin_message(message)) {
            gchar* description = gst_missing_plugin_message_get_description(message);
            std::lock_guard<std::mutex> hold(Lock);
            if (Missing.empty() && description != nullptr)
                Missing = description;
            g_free(description);
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            // The pipeline posts this only after all its sinks have reached their end, not when a
            // single stream does.
            Ended = true;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* failure = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &failure, &debug);
            const bool unknown = failure->domain == GST_STREAM_ERROR
                && (failure->code == GST_STREAM_ERROR_TYPE_NOT_FOUND
                    || failure->code == GST_STREAM_ERROR_CODEC_NOT_FOUND
                    || failure->code == GST_STREAM_ERROR_WRONG_TYPE);
            const bool missing = failure->domain == GST_CORE_ERROR && failure->code == GST_CORE_ERROR_MISSING_PLUGIN;
            std::string text = failure->message != nullptr ? failure->message : "unknown failure";
            // The sentence below adds its own full stop, so \"Could not demultiplex stream.\"
            // doesn't end in two.
            while (!text.empty() && (text.back() == '.' || text.back() == '\n'))
                text.pop_back();
            std::lock_guard<std::mutex> hold(Lock);
            // A decoder noted as missing comes first, since the error that follows is often only
            // its result and says less.
            if (!Missing.empty())
                error = Name + " can't be read: nothing installed decodes its format (" + Missing + "); "
                    + kReadableVideos + ".";
            else if (unknown || missing)
                error = Name + " can't be read: nothing installed decodes its format; " + kReadableVideos + ".";
            else
                error = Name + " is not a readable video: " + text + ".";
            g_error_free(failure);
            g_free(debug);
            ok = false;
        }
        gst_message_unref(message);
        return ok;
    }

    // Handles what the pipeline has said so far, waiting up to `wait` for
    // the first word; false (and `error`) when it failed.
    bool Listen(std::string& error, GstClockTime wait = 0)
    {
        GstBus* bus = gst_element_get_bus(Pipeline);
        bool ok = true;
        // Only the first pop waits; the rest take what is already queued. A failure stops the loop
        // and leaves later messages on the bus.
        for (GstMessage* message = gst_bus_timed_pop(bus, wait); message != nullptr; message = gst_bus_pop(bus)) {
            if (!Handle(message, error)) {
                ok = false;
                break;
            }
        }
        gst_object_unref(bus);
        return ok;
    }
};

// Defined here, where State is complete, because deleting it needs its full definition.
CVideoSource::CVideoSource() = default;
CVideoSource::~CVideoSource() = default;

bool CVideoSource::Open(const std::string& path, bool pictures, std::string& error, uint64_t maxPixels,
                        uint32_t stallSeconds)
{
    GError* failure = nullptr;
    if (!gst_init_check(nullptr, nullptr, &failure)) {
        error = std::string("GStreamer could not start: ") + (failure != nullptr ? failure->message : "unknown failure")
            + ".";
        if (failure != nullptr)
            g_error_free(failure);
        return false;
    }
    // Our own movies are read by our demuxer.
    gst_quenlo_register_static();
    // Opening again replaces the earlier State, whose destructor stops its pipeline. Everything
    // the callbacks read is set before the pipeline starts below.
    m_state = std::make_unique<State>();
    State& s = *m_state;
    s.Name = "\"" + path + "\"";
    s.WithPictures = pictures;
    s.MaxPixels = maxPixels;
    s.StallLimit = gint64(stallSeconds) * G_USEC_PER_SEC;
    s.Pipeline = gst_pipeline_new(nullptr);
    GstElement* file = Make("filesrc");
    GstElement* decode = Make("decodebin");
    GstElement* filter = nullptr;
    if (pictures) {
        s.Convert = Make("videoconvert");
        filter = Make("capsfilter");
        s.Pictures = Make("appsink");
    }
    if (s.Pipeline == nullptr || file == nullptr || decode == nullptr
        || (pictures && (s.Convert == nullptr || filter == nullptr || s.Pictures == nullptr))) {
        // Nothing is in a bin yet, so each element that was made is released by hand; the pipeline
        // itself is left to State's destructor. The two members are then cleared so that they
        // don't point to freed elements.
        for (GstElement* e : {file, decode, s.Convert, filter, s.Pictures}) {
            if (e != nullptr)
                gst_object_unref(e);
        }
        s.Convert = s.Pictures = nullptr;
        error = "GStreamer's elements for reading videos (filesrc, decodebin, videoconvert, audioconvert, appsink) "
                "are not installed.";
        return false;
    }
    g_object_set(file, "location", path.c_str(), nullptr);
    GstPad* read = gst_element_get_static_pad(file, "src");
    // Counts reads from the file, so a demuxer that searches a long way before it gives any output
    // isn't taken for stuck.
    gst_pad_add_probe(read, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), State::OnMoved,
                      &s, nullptr);
    gst_object_unref(read);
    gst_bin_add_many(GST_BIN(s.Pipeline), file, decode, nullptr);
    gst_element_link(file, decode);
    if (pictures) {
        // Packed red, green, blue bytes, the layout of RgbPicture, so Next can copy whole rows.
        GstCaps* rgb = gst_caps_from_string("video/x-raw,format=RGB");
        g_object_set(filter, "caps", rgb, nullptr);
        gst_caps_unref(rgb);
        // Few pictures wait at a time, and no sink holds up the pipeline's start.
        g_object_set(s.Pictures, "sync", FALSE, "async", FALSE, "max-buffers", 4u, "drop", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(s.Pipeline), s.Convert, filter, s.Pictures, nullptr);
        gst_element_link_many(s.Convert, filter, s.Pictures, nullptr);
    }
    // Connected before the start, since decodebin may find its first stream as soon as it runs.
    g_signal_connect(decode, "pad-added", G_CALLBACK(State::OnPad), &s);
    g_signal_connect(decode, "no-more-pads", G_CALLBACK(State::OnNoMorePads), &s);
    // Only an immediate failure shows here. Starting goes on in the background, so an unreadable
    // file may open successfully and fail in Next or Drain.
    if (gst_element_set_state(s.Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // Listen fills in the pipeline's own reason if it has posted one; the general text is for
        // when it hasn't.
        if (s.Listen(error))
            error = s.Name + " could not be opened for reading.";
        return false;
    }
    return true;
}

bool CVideoSource::Drain(std::string& error)
{
    error.clear();
    // False with an empty error: nothing was opened.
    if (!m_state)
        return false;
    State& s = *m_state;
    bool ok = true;
    // Runs until the whole pipeline ends, so Sound is complete when this returns true. A video
    // without sound also gives true, and TakeSound then reports rate 0.
    s.StartWatch();
    while (ok && !s.Ended) {
        ok = s.Listen(error, kWait);
        if (ok && s.Stuck(error)) {
            ok = false;
            break;
        }
        {
            std::lock_guard<std::mutex> hold(s.Lock);
            if (s.OutOfMemory || !s.SoundTooLong.empty()) {
                error =
                    s.OutOfMemory ? "There is not enough memory to keep the sound of " + s.Name + "." : s.SoundTooLong;
                ok = false;
                break;
            }
            // Nothing to wait for in a video without sound.
            if (s.NoMorePads && !s.AudioLinked)
                break;
        }
    }
    return ok;
}

bool CVideoSource::Next(VideoFrame& frame, std::string& error)
{
    error.clear();
    // False with an empty error means there are no more pictures; a failure has a text.
    if (!m_state || m_state->PicturesDone)
        return false;
    State& s = *m_state;
    GstAppSink* sink = GST_APP_SINK(s.Pictures);
    s.StartWatch();
    for (;;) {
        // Looks at messages without waiting; the waiting is done in the pull below, so a ready
        // picture is not held up.
        if (!s.Listen(error))
            return false;
        {
            std::lock_guard<std::mutex> hold(s.Lock);
            if (s.OutOfMemory) {
                error = "There is not enough memory to keep the sound of " + s.Name + ".";
                return false;
            }
            if (!s.PicturesTooLarge.empty()) {
                error = s.PicturesTooLarge;
                return false;
            }
        }
        // decodebin signals this after its last pad, so OnPad is done with them. Reading the
        // atomic flag first also makes its VideoLinked visible here without Lock.
        if (s.NoMorePads && !s.VideoLinked) {
            error = s.Name + " holds no pictures.";
            return false;
        }
        GstSample* sample = gst_app_sink_try_pull_sample(sink, kWait);
        if (sample == nullptr) {
            // No sample has two meanings: the wait ran out, and the loop goes on unless the
            // pipeline is stuck, or the pictures have ended.
            if (!gst_app_sink_is_eos(sink)) {
                if (s.Stuck(error))
                    return false;
                continue;
            }
            // Let the other streams reach their ends too: a failure there is
            // still a failure.
            s.PicturesDone = true;
            // At most 100 waits of 100 ms, about 10 s. If the pipeline hasn't ended by then, the
            // pictures count as complete all the same.
            for (int waited = 0; !s.Ended && waited < 100; ++waited) {
                if (!s.Listen(error, kWait))
                    return false;
            }
            return false;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstVideoInfo info;
        GstVideoFrame mapped;
        bool got = false;
        // The format is taken from each sample, so a stream that changes size partway gives frames
        // of the new size.
        if (buffer != nullptr && gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
            && gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) {
            const uint32_t width = uint32_t(GST_VIDEO_FRAME_WIDTH(&mapped));
            const uint32_t height = uint32_t(GST_VIDEO_FRAME_HEIGHT(&mapped));
            // Rows may be padded: at 101 pixels a row has 303 bytes of colour and usually a stride
            // of 304. Copying row by row leaves the padding out.
            const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0);
            const uint8_t* pixels = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
            try {
                frame.Picture.Width = width;
                frame.Picture.Height = height;
                // Widening before multiplying keeps the product from wrapping in 32 bits.
                frame.Picture.Pixels.resize(size_t(width) * height * 3);
                for (uint32_t y = 0; y < height; ++y)
                    std::memcpy(frame.Picture.Pixels.data() + size_t(y) * width * 3, pixels + size_t(y) * stride,
                                size_t(width) * 3);
                got = true;
            } catch (const std::bad_alloc&) {
                error = "There is not enough memory for a picture of " + std::to_string(width) + " x "
                    + std::to_string(height) + " pixels of " + s.Name + ".";
            }
            gst_video_frame_unmap(&mapped);
            // Pictures without a time follow the one before by the frame rate.
            GstClockTime time = GST_BUFFER_PTS(buffer);
            // At 25 frames a second the step is 40 ms, so an untimed picture after one at 80 ms
            // gets 120 ms. A rate of 0, which means variable or unknown, gives 100 ms; an untimed
            // first picture gets 0.
            if (!GST_CLOCK_TIME_IS_VALID(time)) {
                const GstClockTime step = GST_VIDEO_INFO_FPS_N(&info) > 0
                    ? gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info))
                    : GST_SECOND / 10;
                time = s.Count == 0 ? 0 : s.LastTime + step;
            }
            if (!GST_CLOCK_TIME_IS_VALID(s.FirstTime))
                s.FirstTime = time;
            s.LastTime = time;
            ++s.Count;
            // Times count from the first picture: 2.00 s and 2.04 s become 0 and 40 ms. One that
            // lies before the first becomes 0, since the unsigned difference would wrap.
            frame.Time = time >= s.FirstTime ? time - s.FirstTime : 0;
            // 0 stands for a duration the stream doesn't give.
            frame.Duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
            // The shape of one pixel as a ratio, width to height; square when the format has no
            // usable one.
            const bool shaped = GST_VIDEO_INFO_PAR_N(&info) > 0 && GST_VIDEO_INFO_PAR_D(&info) > 0;
            frame.PixelWidth = shaped ? uint32_t(GST_VIDEO_INFO_PAR_N(&info)) : 1;
            frame.PixelHeight = shaped ? uint32_t(GST_VIDEO_INFO_PAR_D(&info)) : 1;
        } else {
            error = s.Name + " gave a picture that could not be read.";
        }
        // The buffer belongs to the sample, so this comes after the last use of its times.
        gst_sample_unref(sample);
        return got;
    }
}

uint64_t CVideoSource::Duration()
{
    gint64 duration = 0;
    // Nanoseconds, or 0 when nothing is open or the pipeline can't tell, which may be so until it
    // has read enough of the file.
    if (!m_state || !gst_element_query_duration(m_state->Pipeline, GST_FORMAT_TIME, &duration) || duration < 0)
        return 0;
    return uint64_t(duration);
}

void CVideoSource::TakeSound(std::vector<float>& mono, uint32_t& rate, int64_t& start)
{
    mono.clear();
    rate = 0;
    start = 0;
    if (!m_state)
        return;
    State& s = *m_state;
    std::lock_guard<std::mutex> hold(s.Lock);
    // Hands the samples over without copying. A second call gives no samples but the same rate and
    // start.
    mono.swap(s.Sound);
    rate = s.SoundRate;
    // FirstTime comes from Next, FirstPicture from the probe of a sound-only opening; whichever
    // was set is the zero point.
    const GstClockTime first = GST_CLOCK_TIME_IS_VALID(s.FirstTime) ? s.FirstTime : s.FirstPicture;
    // Positive when the sound starts after the pictures: 1.5 s against 1.0 s gives 500000000. It
    // stays 0 if either time is unknown.
    if (GST_CLOCK_TIME_IS_VALID(s.SoundStart) && GST_CLOCK_TIME_IS_VALID(first))
        start = int64_t(s.SoundStart) - int64_t(first);
}

bool ReadVideoSound(const std::string& path, std::vector<uint8_t>& samples, std::string& error)
{
    samples.clear();
    CVideoSource source;
    if (!source.Open(path, false, error) || !source.Drain(error))
        return false;
    std::vector<float> mono;
    uint32_t rate = 0;
    int64_t start = 0;
    source.TakeSound(mono, rate, start);
    // A video without sound is a success with empty `samples`, not an error.
    if (rate == 0 || mono.empty())
        return true;
    // The track starts with the first picture: silence before sound that
    // starts later, none of what came before.
    const int64_t offset = int64_t(gst_util_uint64_scale(uint64_t(start < 0 ? -start : start), rate, GST_SECOND));
    try {
        // At 44100 Hz a start of 500 ms is 22050 samples: that many zeros go in front, or for -500
        // ms that many are cut. The cut stops at the length of the sound, so a track that lies
        // wholly before the first picture becomes empty.
        if (start > 0)
            mono.insert(mono.begin(), size_t(offset), 0.0f);
        else
            mono.erase(mono.begin(), mono.begin() + std::min<int64_t>(offset, int64_t(mono.size())));
    } catch (const std::bad_alloc&) {
        error = "There is not enough memory to keep the sound of \"" + path + "\".";
        return false;
    }
    // Gives the floats away instead of copying them, since a long track takes much memory.
    return MonoToMovieSound(std::move(mono), rate, "\"" + path + "\"", samples, error);
}
