/*
 * Turns one .vid stream into raw BGR pictures and 8-bit sound on up to two source pads. In pull
 * mode the sink pad's task loads the movie on its first run; in push mode buffers are gathered,
 * and the end of the stream loads them and starts the same task. Once loaded, each run of the task
 * pushes at most one buffer, from whichever stream is behind. Seeks rewrite the segment and the
 * task's place under the sink pad's stream lock, while queries read a few fields under a mutex.
 * Going from PAUSED to READY clears it all for another stream.
 */
#include "gst/quenlo_demux.h"

#include <gst/base/gstflowcombiner.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/output_file.h"
#include "playback/frame_renderer.h"
#include "vid/load_messages.h"
#include "vid/movie.h"

GST_DEBUG_CATEGORY_STATIC(quenlo_demux_debug);
#define GST_CAT_DEFAULT quenlo_demux_debug

namespace {

// Bytes asked of upstream per pull while reading the file.
constexpr guint kPullBytes = 1u << 20;
// The stream is gathered in pieces of this size.
constexpr size_t kGatherPiece = size_t(4) << 20;
// Sound goes out in buffers of about a tenth of a second.
constexpr uint32_t kSoundChunk = 1103;

GstStaticPadTemplate sinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-vid"));
// A framerate of 0/1 means a variable rate: pictures last as long as the movie says, so timing
// travels in each buffer's timestamp and duration. Open's caps have to stay within this template.
GstStaticPadTemplate videoTemplate =
    GST_STATIC_PAD_TEMPLATE("video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("video/x-raw, format = (string) BGR, width = (int) [ 1, 65535 ], "
                                            "height = (int) [ 1, 65535 ], framerate = (fraction) 0/1"));
GstStaticPadTemplate audioTemplate = GST_STATIC_PAD_TEMPLATE(
    "audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS("audio/x-raw, format = (string) U8, rate = (int) 11025, channels = (int) 1, "
                    "layout = (string) interleaved"));

// Movie time (samples) to stream time.
GstClockTime Ns(uint64_t samples) { return gst_util_uint64_scale(samples, GST_SECOND, kSamplesPerSecond); }

// A stream gathered to its end, in pieces mapped for it alone: upstream's
// small buffers, kept, would leave the heap holding their pages while the
// reader's copy is made, and the stream would be held twice.
class CGathered
{
public:
    CGathered() = default;
    // A copy would hold the same mappings, and both destructors would unmap them.
    CGathered(const CGathered&) = delete;
    CGathered& operator=(const CGathered&) = delete;
    ~CGathered() { Clear(); }

    uint64_t Size() const { return m_size; }
    // Adds the buffer's bytes; false when the memory can't be had.
    bool Append(GstBuffer* buffer)
    {
        const gsize size = gst_buffer_get_size(buffer);
        for (gsize done = 0; done < size;) {
            // The write position in the last piece follows from the total alone, and 0 means there
            // is no room left, so a new piece is mapped. With 4190000 bytes held, a buffer of
            // 10000 puts 4304 in the current piece, then maps another for the remaining 5696.
            const size_t at = size_t(m_size % kGatherPiece);
            if (at == 0) {
                void* piece = ::mmap(nullptr, kGatherPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                if (piece == MAP_FAILED)
                    return false;
                m_pieces.push_back(static_cast<uint8_t*>(piece));
            }
            const gsize got =
                gst_buffer_extract(buffer, done, m_pieces.back() + at, std::min(size - done, kGatherPiece - at));
            done += got;
            m_size += got;
        }
        return true;
    }
    // Copies the first `count` bytes (at most Size()) into `into`; with
    // `release`, each piece is given back once copied.
    void CopyTo(uint8_t* into, uint64_t count, bool release)
    {
        // Pieces are full except perhaps the last, so each gives up to 4 MiB until `count` runs
        // out.
        for (size_t i = 0; i < m_pieces.size() && count > 0; ++i) {
            const size_t n = size_t(std::min<uint64_t>(count, kGatherPiece));
            std::memcpy(into, m_pieces[i], n);
            into += n;
            count -= n;
            // Unmapping as the copy proceeds keeps the source shrinking while the destination
            // fills, so a large stream is not held twice.
            if (release) {
                ::munmap(m_pieces[i], kGatherPiece);
                // Marks the piece as given back, so that Clear does not unmap it a second time.
                m_pieces[i] = nullptr;
            }
        }
        if (release)
            Clear();
    }
    void Clear()
    {
        for (uint8_t* piece : m_pieces) {
            if (piece != nullptr)
                ::munmap(piece, kGatherPiece);
        }
        m_pieces = {};
        m_size = 0;
    }

private:
    // Piece i holds the bytes from i times kGatherPiece on.
    std::vector<uint8_t*> m_pieces;
    uint64_t m_size = 0;
};

// The demuxer's state. Everything the streaming task touches is changed
// elsewhere only under the sink pad's stream lock (seeks) or while the task
// is stopped (state changes); m_lock guards what queries read.
class CQuenloDemux
{
public:
    explicit CQuenloDemux(GstElement* element);
    ~CQuenloDemux();
    CQuenloDemux(const CQuenloDemux&) = delete;
    CQuenloDemux& operator=(const CQuenloDemux&) = delete;

    GstPad* SinkPad() const { return m_sinkPad; }

    gboolean ActivateSink(GstPad* pad, GstObject* parent);
    gboolean ActivateSinkMode(GstPadMode mode, gboolean active);
    GstFlowReturn Chain(GstBuffer* buffer);
    gboolean SinkEvent(GstEvent* event);
    gboolean SrcEvent(GstPad* pad, GstEvent* event);
    gboolean SrcQuery(GstPad* pad, GstQuery* query);
    void Loop();
    // Back to the state of a new element; the task must be stopped.
    void Reset();

private:
    // Pull mode: loads the movie pulled straight into the reader's copy when
    // upstream tells its length, else gathered to its end first.
    bool PullAndOpen(GstFlowReturn& flow);
    // Takes a buffer of the stream (push mode, and pulls of unknown length);
    // false, with the error posted, past 4 GiB.
    bool Gather(GstBuffer* buffer);
    // Loads the movie from the stream gathered, given back as it is copied.
    bool OpenGathered(VidEnding ending);
    // Loads the movie and adds its pads; posts the error and returns false
    // when it does not load (but for a pull that failed: its flow tells).
    bool Open(uint32_t size, const CFileCopy::Fill& fill, VidEnding ending);
    std::string StreamName() const;
    GstPad* AddSourcePad(GstStaticPadTemplate* padTemplate, const char* name, GstCaps* caps, guint groupId);
    void PushToSourcePads(GstEvent* event);
    // The picture shown at `time` (stream time); the count when past them all.
    uint32_t PictureAt(GstClockTime time) const;
    GstClockTime PictureTime(uint32_t picture) const;
    void StartAt(GstClockTime time, GstClockTime audioTime);
    bool Seek(GstEvent* event);
    GstFlowReturn PushPicture();
    GstFlowReturn PushSound();
    void EndSegment();
    // Tells the pad of a stream that has nothing more to show in this
    // segment, while the other goes on: its sink must not wait for it.
    void EndStream(GstPad* pad, GstClockTime end);
    void Pause(GstFlowReturn flow);

    GstElement* m_element;
    GstPad* m_sinkPad;
    GstPad* m_videoPad = nullptr;
    GstPad* m_audioPad = nullptr;
    GstFlowCombiner* m_combiner;
    bool m_pullMode = false;
    bool m_taskStarted = false;  // push mode: the task runs once the stream has ended
    CGathered m_gathered;  // the stream so far
    GstFlowReturn m_pullFlow = GST_FLOW_OK;  // of the pulls into the reader's copy

    CVidMovie m_movie;
    // It works on m_movie, so it is declared after it and destroyed before it; Reset keeps the
    // same order.
    std::unique_ptr<CFrameRenderer> m_renderer;  // made once the movie loaded
    std::vector<uint32_t> m_pictures;  // frame indexes shown for some time
    uint32_t m_trackLength = 0;  // samples of sound; 0 without sound

    // Where the task goes on: the next picture and the next sound sample.
    uint32_t m_nextPicture = 0;
    uint32_t m_nextSample = 0;
    // "Done" means nothing is left to push before the segment's stop, and "ended" below means the
    // pad has been told so. Both are needed because a stream may finish in one run of Loop and be
    // announced in the next.
    bool m_videoDone = true;
    bool m_audioDone = true;
    bool m_videoEnded = false;  // the pad was told by EndStream
    bool m_audioEnded = false;
    bool m_videoDiscont = true;  // the next buffer follows a jump
    bool m_audioDiscont = true;
    // The segment being played. StartAt raises m_newSegment after a load or a seek, and Loop then
    // sends this segment ahead of the next buffer.
    GstSegment m_segment {};
    bool m_newSegment = true;
    // Stamped on the segment, end and gap events that follow, so an application can match them to
    // the seek that caused them.
    guint32 m_seqnum = gst_util_seqnum_next();

    std::mutex m_lock;  // for queries from other threads
    bool m_loaded = false;
    GstClockTime m_duration = GST_CLOCK_TIME_NONE;
    GstClockTime m_position = 0;  // stream time of the last buffer out
};

}  // namespace

// GObject allocates this struct and runs no C++ constructors for it, so the real state hangs off a
// plain pointer: the instance init function creates it and finalize deletes it.
struct QuenloDemux
{
    // Has to come first: GStreamer's GstElement pointer and ours are cast to each other.
    GstElement Parent;
    CQuenloDemux* Demux;
};

struct QuenloDemuxClass
{
    GstElementClass ParentClass;
};

// Also defines quenlo_demux_parent_class, through which ChangeState and finalize chain up, and
// declares the two init functions at the end of the file.
G_DEFINE_TYPE(QuenloDemux, quenlo_demux, GST_TYPE_ELEMENT)

namespace {

// Valid for the pads' parent, which is the element itself, from instance init until finalize.
CQuenloDemux& DemuxOf(GstObject* parent) { return *reinterpret_cast<QuenloDemux*>(parent)->Demux; }

CQuenloDemux::CQuenloDemux(GstElement* element)
    : m_element(element), m_sinkPad(gst_pad_new_from_static_template(&sinkTemplate, "sink")),
      m_combiner(gst_flow_combiner_new())
{
    // The lambdas capture nothing, so they convert to the plain C functions GStreamer takes; they
    // reach this object through the pad's parent.
    gst_pad_set_activate_function(
        m_sinkPad, [](GstPad* pad, GstObject* parent) { return DemuxOf(parent).ActivateSink(pad, parent); });
    gst_pad_set_activatemode_function(m_sinkPad, [](GstPad*, GstObject* parent, GstPadMode mode, gboolean active) {
        return DemuxOf(parent).ActivateSinkMode(mode, active);
    });
    gst_pad_set_chain_function(
        m_sinkPad, [](GstPad*, GstObject* parent, GstBuffer* buffer) { return DemuxOf(parent).Chain(buffer); });
    gst_pad_set_event_function(
        m_sinkPad, [](GstPad*, GstObject* parent, GstEvent* event) { return DemuxOf(parent).SinkEvent(event); });
    gst_element_add_pad(m_element, m_sinkPad);
    gst_segment_init(&m_segment, GST_FORMAT_TIME);
}

// The sink pad is not released here, since gst_element_add_pad gave it to the element.
CQuenloDemux::~CQuenloDemux() { gst_flow_combiner_free(m_combiner); }

// Runs after the parent class has deactivated the pads, so no task can be using what is dropped
// here. The sink pad and the combiner stay for the next stream.
void CQuenloDemux::Reset()
{
    for (GstPad** pad : {&m_videoPad, &m_audioPad}) {
        if (*pad != nullptr) {
            // Leaves the combiner first, while the element still keeps the pad alive.
            gst_flow_combiner_remove_pad(m_combiner, *pad);
            gst_element_remove_pad(m_element, *pad);
            *pad = nullptr;
        }
    }
    m_taskStarted = false;
    m_gathered.Clear();
    m_pullFlow = GST_FLOW_OK;
    // The renderer refers to the movie, so it goes before the movie is emptied.
    m_renderer.reset();
    m_movie.Reset();
    m_pictures.clear();
    m_trackLength = 0;
    m_nextPicture = 0;
    m_nextSample = 0;
    m_videoDone = m_audioDone = true;
    m_videoEnded = m_audioEnded = false;
    m_videoDiscont = m_audioDiscont = true;
    gst_segment_init(&m_segment, GST_FORMAT_TIME);
    m_newSegment = true;
    m_seqnum = gst_util_seqnum_next();
    // The fields that queries read change together under the lock, so another thread sees either
    // the old movie's values or none.
    std::lock_guard<std::mutex> hold(m_lock);
    m_loaded = false;
    m_duration = GST_CLOCK_TIME_NONE;
    m_position = 0;
}

// Pull mode is taken when upstream answers the scheduling query and offers seekable random access.
// An unanswered query means push mode.
gboolean CQuenloDemux::ActivateSink(GstPad* pad, GstObject*)
{
    GstQuery* query = gst_query_new_scheduling();
    bool pull = false;
    if (gst_pad_peer_query(pad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    GST_DEBUG_OBJECT(m_element, "activating in %s mode", pull ? "pull" : "push");
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean CQuenloDemux::ActivateSinkMode(GstPadMode mode, gboolean active)
{
    if (mode != GST_PAD_MODE_PULL && mode != GST_PAD_MODE_PUSH)
        return FALSE;
    // Joins the task, so Loop is no longer running once this returns. Push mode needs it as well,
    // because its task runs after the end of the stream.
    if (!active)
        return gst_pad_stop_task(m_sinkPad);
    m_pullMode = mode == GST_PAD_MODE_PULL;
    // Push mode has nothing to run yet: Chain gathers the stream, and SinkEvent starts the task
    // when it ends.
    if (!m_pullMode)
        return TRUE;
    return gst_pad_start_task(
        m_sinkPad, [](gpointer self) { static_cast<CQuenloDemux*>(self)->Loop(); }, this, nullptr);
}

// Gives the name used in error messages: the file's name for a file URI, the whole URI for another
// kind, and "stream" when upstream tells none.
std::string CQuenloDemux::StreamName() const
{
    std::string name = "stream";
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(m_sinkPad, query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri != nullptr) {
            // Gives null for a URI that is not a local file's. The string takes its copy before
            // path and URI are freed.
            gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
            name = path != nullptr ? FileNameFromPath(path) : uri;
            g_free(path);
            g_free(uri);
        }
    }
    gst_query_unref(query);
    return name;
}

// Takes ownership of the buffer and releases it on every path, so callers must not touch it
// afterwards.
bool CQuenloDemux::Gather(GstBuffer* buffer)
{
    const gsize size = gst_buffer_get_size(buffer);
    // The reader takes sizes as 32 bits, so 4294967295 bytes is the most that fits. The check
    // comes before the append, and sums in 64 bits so that it cannot wrap.
    const bool fits = m_gathered.Size() + size <= UINT32_MAX;
    const bool kept = fits && m_gathered.Append(buffer);
    gst_buffer_unref(buffer);
    if (!fits)
        GST_ELEMENT_ERROR(m_element, STREAM, DEMUX, ("The movie is larger than 4 GiB."), (nullptr));
    else if (!kept)
        GST_ELEMENT_ERROR(m_element, RESOURCE, FAILED, ("The stream cannot be held: %s.", SystemReason(ENOMEM).c_str()),
                          (nullptr));
    return kept;
}

// The cast is exact because Gather refuses anything past 32 bits. The fill empties the gathered
// stream, so this can be done once per stream.
bool CQuenloDemux::OpenGathered(VidEnding ending)
{
    const uint64_t size = m_gathered.Size();
    const bool opened = Open(
        uint32_t(size),
        [&](uint8_t* into, uint32_t room, uint32_t& filled) {
            filled = uint32_t(std::min<uint64_t>(room, size));
            m_gathered.CopyTo(into, filled, true);
            return true;
        },
        ending);
    // Covers a load that ended without calling the fill, which would leave the pieces mapped.
    m_gathered.Clear();
    return opened;
}

// On failure `flow` tells Loop who has reported it: OK means Open posted the error, and another
// value is the failed pull's or ERROR for a size or memory limit posted here.
bool CQuenloDemux::PullAndOpen(GstFlowReturn& flow)
{
    m_pullFlow = GST_FLOW_OK;
    gint64 length = -1;
    // A length of 0 is treated as unknown too: the pulls then find out what is there.
    if (!gst_pad_peer_query_duration(m_sinkPad, GST_FORMAT_BYTES, &length) || length <= 0) {
        for (;;) {
            GstBuffer* buffer = nullptr;
            // The bytes gathered so far are also the next offset, so short buffers leave no hole.
            flow = gst_pad_pull_range(m_sinkPad, m_gathered.Size(), kPullBytes, &buffer);
            if (flow == GST_FLOW_EOS)
                break;
            if (flow != GST_FLOW_OK)
                return false;
            // An empty buffer has to end the loop: the offset would not move, and the same pull
            // would repeat forever.
            if (gst_buffer_get_size(buffer) == 0) {
                gst_buffer_unref(buffer);
                break;
            }
            if (!Gather(buffer)) {
                flow = GST_FLOW_ERROR;
                return false;
            }
        }
        // EOS was the expected end of this loop, so it is not passed on as a failure.
        flow = GST_FLOW_OK;
        return OpenGathered(VidEnding::Whole);
    }
    if (uint64_t(length) > UINT32_MAX) {
        GST_ELEMENT_ERROR(m_element, STREAM, DEMUX, ("The movie is larger than 4 GiB."), (nullptr));
        flow = GST_FLOW_ERROR;
        return false;
    }
    // Each pull lands in the reader's copy: the file is held once.
    const bool opened = Open(
        uint32_t(length),
        [this](uint8_t* into, uint32_t size, uint32_t& filled) {
            filled = 0;
            while (filled < size) {
                GstBuffer* buffer = nullptr;
                // Asks for no more than the room left. A file of 2.5 MiB is pulled at offsets 0, 1
                // MiB and 2 MiB, the last time for 512 KiB.
                m_pullFlow = gst_pad_pull_range(m_sinkPad, filled, std::min(kPullBytes, size - filled), &buffer);
                if (m_pullFlow == GST_FLOW_EOS) {
                    m_pullFlow = GST_FLOW_OK;  // shorter than it said: what came is the file
                    break;
                }
                // The fill can say no more than "failed", so the reason stays in m_pullFlow, where
                // Open and the end of this method read it.
                if (m_pullFlow != GST_FLOW_OK)
                    return false;
                const gsize got = gst_buffer_extract(buffer, 0, into + filled, size - filled);
                gst_buffer_unref(buffer);
                if (got == 0)
                    break;
                filled += uint32_t(got);
            }
            return true;
        },
        VidEnding::Whole);
    flow = m_pullFlow;
    return opened;
}

// Takes over the caller's reference to `caps`. Both pads are given the same `groupId`, which marks
// their streams as ones that play together.
GstPad* CQuenloDemux::AddSourcePad(GstStaticPadTemplate* padTemplate, const char* name, GstCaps* caps, guint groupId)
{
    GstPad* pad = gst_pad_new_from_static_template(padTemplate, name);
    gst_pad_set_event_function(
        pad, [](GstPad* pad, GstObject* parent, GstEvent* event) { return DemuxOf(parent).SrcEvent(pad, event); });
    gst_pad_set_query_function(
        pad, [](GstPad* pad, GstObject* parent, GstQuery* query) { return DemuxOf(parent).SrcQuery(pad, query); });
    gst_pad_use_fixed_caps(pad);
    // An inactive pad refuses events, so it is activated before the first one is pushed.
    gst_pad_set_active(pad, TRUE);
    gchar* streamId = gst_pad_create_stream_id(pad, m_element, name);
    GstEvent* start = gst_event_new_stream_start(streamId);
    g_free(streamId);
    gst_event_set_group_id(start, groupId);
    // Stream-start has to be the first event, then caps, then tags. They are sticky: the pad keeps
    // them although nothing is linked yet, and whatever links later receives them.
    gst_pad_push_event(pad, start);
    gst_pad_set_caps(pad, caps);
    gst_caps_unref(caps);
    GstTagList* tags = gst_tag_list_new(GST_TAG_CONTAINER_FORMAT, "VID", nullptr);
    gst_tag_list_set_scope(tags, GST_TAG_SCOPE_GLOBAL);
    gst_pad_push_event(pad, gst_event_new_tag(tags));
    // Emits pad-added, in which applications usually link. By now the pad has its caps and
    // handlers, so a link made there can negotiate.
    gst_element_add_pad(m_element, pad);
    gst_flow_combiner_add_pad(m_combiner, pad);
    return pad;
}

// Everything that can fail comes before the first pad is added, so a refused movie leaves no
// source pads behind. Pads, duration and start position follow, and m_loaded is set last.
bool CQuenloDemux::Open(uint32_t size, const CFileCopy::Fill& fill, VidEnding ending)
{
    const VidLoadResult result = m_movie.LoadFilled(size, fill, ending);
    // Saved at once, since later calls may overwrite errno before the message is made.
    const int openError = errno;
    if (result.Status != VidLoadStatus::Ok) {
        // The bytes never arrived, so a message about the movie's format would mislead; Loop deals
        // with the pull's own result.
        if (m_pullFlow != GST_FLOW_OK)
            return false;
        std::string message = LoadFailureMessage(result, StreamName());
        // An empty stream is the player's own case; else the memory failed.
        if (result.Status == VidLoadStatus::OpenFailed && openError != 0 && openError != ENODATA)
            message += " " + SystemReason(openError) + ".";
        GST_ELEMENT_ERROR(m_element, STREAM, DEMUX, ("%s", message.c_str()),
                          ("load status %u, block %u, offset %u", unsigned(result.Status), unsigned(result.BlockIndex),
                           unsigned(result.Offset)));
        return false;
    }
    const CVidFile& file = m_movie.File();
    if (file.CutShortAt() != 0)
        GST_ELEMENT_WARNING(m_element, STREAM, DEMUX,
                            ("The stream stops short of the movie's end at hex offset 0x%08X; it plays up to there.",
                             unsigned(file.CutShortAt())),
                            (nullptr));
    const uint16_t width = file.Width();
    const uint16_t height = file.Height();
    // A movie with a zero width or height can still play its sound; it then gets no video pad.
    const bool hasPicture = width != 0 && height != 0;
    if (!hasPicture && !m_movie.HasSound()) {
        GST_ELEMENT_ERROR(m_element, STREAM, DEMUX, ("The movie has neither pictures nor sound."), (nullptr));
        return false;
    }

    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    uint64_t end = 0;
    // Frames that last no time are left out, since no buffer could show them. The list keeps frame
    // indexes, not positions in the list, because the renderer is moved by frame index.
    for (uint32_t i = 0; i < frames.Count; ++i) {
        if (frames[i].End > frames[i].Start)
            m_pictures.push_back(i);
        end = frames[i].End;
    }
    // With an empty list StartAt counts the video as done, so the task does not reach for the
    // renderer, which is not made in this case.
    if (!hasPicture)
        m_pictures.clear();
    m_trackLength = m_movie.HasSound() ? m_movie.SoundTrack().Length : 0;
    if (hasPicture) {
        m_renderer = std::make_unique<CFrameRenderer>(m_movie);
        // Null when the memory can't be had or the picture passes the
        // sections' size limit.
        if (m_renderer->Bitmap() == nullptr || m_renderer->Surface().Bits() == nullptr) {
            GST_ELEMENT_ERROR(
                m_element, RESOURCE, FAILED,
                ("Pictures of %u x %u pixels are too large to play here.", unsigned(width), unsigned(height)),
                (nullptr));
            m_renderer.reset();
            return false;
        }
    }

    const guint groupId = gst_util_group_id_next();
    if (hasPicture)
        m_videoPad = AddSourcePad(&videoTemplate, "video_0",
                                  gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGR", "width",
                                                      G_TYPE_INT, int(width), "height", G_TYPE_INT, int(height),
                                                      "framerate", GST_TYPE_FRACTION, 0, 1, "pixel-aspect-ratio",
                                                      GST_TYPE_FRACTION, 1, 1, nullptr),
                                  groupId);
    if (m_movie.HasSound())
        m_audioPad = AddSourcePad(&audioTemplate, "audio_0",
                                  gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "U8", "rate", G_TYPE_INT,
                                                      int(kSamplesPerSecond), "channels", G_TYPE_INT, 1, "layout",
                                                      G_TYPE_STRING, "interleaved", nullptr),
                                  groupId);
    // Tells applications and autopluggers that no further stream will appear, so they can finish
    // linking.
    gst_element_no_more_pads(m_element);

    // The longer stream decides: 33075 samples' worth of pictures with 44100 samples of sound last
    // 4 s at 11025 samples a second.
    const GstClockTime duration = Ns(std::max<uint64_t>(end, m_trackLength));
    // gst_segment_do_seek, EndSegment and EndStream use this where a segment has no stop.
    m_segment.duration = duration;
    StartAt(0, 0);
    // Until this block runs, queries fall through to the default handler and seeks are refused, so
    // other threads do not meet a half-built movie.
    std::lock_guard<std::mutex> hold(m_lock);
    m_duration = duration;
    m_loaded = true;
    return true;
}

// Takes over the event: each pad gets a reference of its own, and the caller's is dropped even
// when there are no pads.
void CQuenloDemux::PushToSourcePads(GstEvent* event)
{
    for (GstPad* pad : {m_videoPad, m_audioPad}) {
        if (pad != nullptr)
            gst_pad_push_event(pad, gst_event_ref(event));
    }
    gst_event_unref(event);
}

// `picture` counts in m_pictures, not in the movie's frames, and must be below its size.
GstClockTime CQuenloDemux::PictureTime(uint32_t picture) const
{
    return Ns(m_movie.Frames()[m_pictures[picture]].Start);
}

uint32_t CQuenloDemux::PictureAt(GstClockTime time) const
{
    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    // The last picture that starts at or before the time, unless it has ended.
    const auto after = std::upper_bound(m_pictures.begin(), m_pictures.end(), time,
                                        [&](GstClockTime t, uint32_t index) { return t < Ns(frames[index].Start); });
    // No picture starts this early, so the first one is next; this also answers for an empty list,
    // where 0 equals the count.
    if (after == m_pictures.begin())
        return 0;
    // With starts at 0, 1 and 2 s, a time of 1.5 s finds the third picture as the first later one
    // and steps back to the second. A time of exactly 1 s gives the second too.
    const uint32_t picture = uint32_t(after - m_pictures.begin()) - 1;
    if (time >= Ns(frames[m_pictures[picture]].End))
        return uint32_t(m_pictures.size());
    return picture;
}

// Sets where the task goes on, without touching m_segment. The caller must hold the stream lock or
// be the streaming thread itself.
void CQuenloDemux::StartAt(GstClockTime time, GstClockTime audioTime)
{
    m_nextPicture = PictureAt(time);
    m_videoDone = m_nextPicture >= m_pictures.size();
    // Scales back to samples, rounding down: 2 s gives sample 22050. The clamp keeps a time past
    // the end of the sound from pointing beyond the track.
    m_nextSample =
        uint32_t(std::min<uint64_t>(gst_util_uint64_scale(audioTime, kSamplesPerSecond, GST_SECOND), m_trackLength));
    // Without an audio pad the sound counts as finished, so Loop does not choose it.
    m_audioDone = m_audioPad == nullptr || m_nextSample >= m_trackLength;
    m_videoEnded = m_audioEnded = false;
    m_videoDiscont = m_audioDiscont = true;
    m_newSegment = true;
}

GstFlowReturn CQuenloDemux::Chain(GstBuffer* buffer)
{
    const uint64_t before = m_gathered.Size();
    if (!Gather(buffer))
        return GST_FLOW_ERROR;
    // A stream that is no movie is refused as soon as its header is in,
    // rather than gathered to its end.
    if (before < kVidHeaderSize && m_gathered.Size() >= kVidHeaderSize) {
        // True once per stream, for the buffer that completes the header, however small the pieces
        // are. The copy releases nothing, as the stream is still being gathered.
        uint8_t header[kVidHeaderSize];
        m_gathered.CopyTo(header, kVidHeaderSize, false);
        if (!CVidFile::IsVidHeader(header, kVidHeaderSize)) {
            // The ordinary load is run on what has come so that it posts its usual message; the
            // ERROR then stops upstream.
            OpenGathered(VidEnding::Whole);
            return GST_FLOW_ERROR;
        }
    }
    return GST_FLOW_OK;
}

gboolean CQuenloDemux::SinkEvent(GstEvent* event)
{
    // The movie's own segment, caps and stream-start go downstream; the
    // upstream ones describe bytes.
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS && !m_pullMode && !m_taskStarted) {
        gst_event_unref(event);
        // Set before loading, so a second end of stream does not load again, even when the first
        // load failed.
        m_taskStarted = true;
        // The event counts as handled although the load failed, since the error has gone to the
        // bus. Unlike the pulled cases, this ending lets a stream stop short of the movie's end.
        if (!OpenGathered(VidEnding::MayBeCutShort))
            return TRUE;
        return gst_pad_start_task(
            m_sinkPad, [](gpointer self) { static_cast<CQuenloDemux*>(self)->Loop(); }, this, nullptr);
    }
    gst_event_unref(event);
    return TRUE;
}

// Sorts out why the task stops. EOS ends the segment in order. NOT_LINKED and the results below
// EOS, such as NOT_NEGOTIATED and ERROR, are posted as errors and followed by EOS. FLUSHING
// matches neither branch: a seek or a shutdown is under way and will restart or stop the task.
void CQuenloDemux::Pause(GstFlowReturn flow)
{
    GST_DEBUG_OBJECT(m_element, "pausing the task: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(m_sinkPad);
    if (flow == GST_FLOW_EOS) {
        EndSegment();
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(m_element, flow);
        GstEvent* eos = gst_event_new_eos();
        gst_event_set_seqnum(eos, m_seqnum);
        PushToSourcePads(eos);
    }
}

void CQuenloDemux::EndSegment()
{
    // A segment seek asks for segment-done in place of EOS, so the application can queue the next
    // segment without the sinks finishing.
    if (m_segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const gint64 stop =
            GST_CLOCK_TIME_IS_VALID(m_segment.stop) ? gint64(m_segment.stop) : gint64(m_segment.duration);
        GstMessage* message = gst_message_new_segment_done(GST_OBJECT_CAST(m_element), GST_FORMAT_TIME, stop);
        gst_message_set_seqnum(message, m_seqnum);
        gst_element_post_message(m_element, message);
        GstEvent* done = gst_event_new_segment_done(GST_FORMAT_TIME, stop);
        gst_event_set_seqnum(done, m_seqnum);
        PushToSourcePads(done);
        return;
    }
    // A pad that EndStream has already sent EOS is skipped, so it does not get a second one.
    for (const auto& [pad, ended] : {std::pair(m_videoPad, m_videoEnded), std::pair(m_audioPad, m_audioEnded)}) {
        if (pad == nullptr || ended)
            continue;
        GstEvent* eos = gst_event_new_eos();
        gst_event_set_seqnum(eos, m_seqnum);
        gst_pad_push_event(pad, eos);
    }
}

void CQuenloDemux::EndStream(GstPad* pad, GstClockTime end)
{
    GstEvent* event = nullptr;
    if (m_segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        // A segment seek ends in segment-done on every pad: until then the
        // stream shows nothing, and says so.
        const GstClockTime from = std::max<GstClockTime>(m_segment.start, end);
        const GstClockTime stop = GST_CLOCK_TIME_IS_VALID(m_segment.stop) ? m_segment.stop : m_segment.duration;
        // With a segment of 0 to 10 s and pictures that end at 6 s, the gap runs from 6 s for 4 s.
        // If the stream reaches the stop, there is nothing to fill and no event is sent.
        if (from < stop)
            event = gst_event_new_gap(from, stop - from);
    } else {
        event = gst_event_new_eos();
    }
    if (event == nullptr)
        return;
    gst_event_set_seqnum(event, m_seqnum);
    gst_pad_push_event(pad, event);
}

// One step of the task, which GStreamer repeats with the stream lock held until it is paused.
// Returning after each buffer lets a waiting seek take the lock between steps.
void CQuenloDemux::Loop()
{
    GstFlowReturn flow = GST_FLOW_OK;
    if (!m_loaded) {
        if (!m_pullMode || !PullAndOpen(flow)) {
            gst_pad_pause_task(m_sinkPad);
            // With OK, Open has posted the reason; FLUSHING is a shutdown, and ERROR is posted by
            // whoever returns it. Other results would stop playback without a word, so they are
            // posted here.
            if (flow != GST_FLOW_OK && flow != GST_FLOW_FLUSHING && flow != GST_FLOW_ERROR)
                GST_ELEMENT_FLOW_ERROR(m_element, flow);
            return;
        }
    }
    if (m_newSegment) {
        m_newSegment = false;
        // Sent from the task, so that it reaches each pad in order, before the first buffer it
        // applies to.
        GstEvent* segment = gst_event_new_segment(&m_segment);
        gst_event_set_seqnum(segment, m_seqnum);
        PushToSourcePads(segment);
    }
    // Stops past the segment's end count as done.
    const GstClockTime stop = m_segment.stop;
    // The order of the tests matters: m_nextPicture is a valid index only while the video is not
    // done.
    if (!m_videoDone && GST_CLOCK_TIME_IS_VALID(stop) && PictureTime(m_nextPicture) >= stop)
        m_videoDone = true;
    if (!m_audioDone && GST_CLOCK_TIME_IS_VALID(stop) && Ns(m_nextSample) >= stop)
        m_audioDone = true;
    if (m_videoDone && m_audioDone) {
        Pause(GST_FLOW_EOS);
        return;
    }
    // A stream with nothing (more) to show ends at once: a sink or a muxer
    // waiting on it would hold the other stream back for good.
    if (m_videoDone && !m_videoEnded && m_videoPad != nullptr) {
        // Marked before the event goes out, so later steps do not repeat it and EndSegment knows
        // to skip the pad.
        m_videoEnded = true;
        EndStream(m_videoPad, m_pictures.empty() ? 0 : Ns(m_movie.Frames()[m_pictures.back()].End));
    }
    if (m_audioDone && !m_audioEnded && m_audioPad != nullptr) {
        m_audioEnded = true;
        EndStream(m_audioPad, Ns(m_trackLength));
    }
    // Whichever stream is behind goes next, so the two stay interleaved.
    const bool sound = !m_audioDone && (m_videoDone || Ns(m_nextSample) <= PictureTime(m_nextPicture));
    GstPad* pad = sound ? m_audioPad : m_videoPad;
    // Sound wins a tie. With sample 11025 next (1 s) and the next picture at 1.5 s, sound goes out
    // until it passes 1.5 s. Since both streams being done returned earlier, the one chosen here
    // has something to push.
    flow = sound ? PushSound() : PushPicture();
    if (flow == GST_FLOW_EOS)
        (sound ? m_audioDone : m_videoDone) = true;
    // Merges this result with the other pad's last one: a single unlinked or finished pad does not
    // stop the task while the other still takes data, but an error or a flush does.
    flow = gst_flow_combiner_update_pad_flow(m_combiner, pad, flow);
    if (flow != GST_FLOW_OK)
        Pause(flow);
}

// Requires a picture to be left, which Loop has checked. It renders the frame, copies it into a
// buffer of its own and advances.
GstFlowReturn CQuenloDemux::PushPicture()
{
    const CMovieFrame& frame = m_movie.Frames()[m_pictures[m_nextPicture]];
    m_renderer->MoveTo(m_pictures[m_nextPicture]);
    const BITMAPINFOHEADER& info = m_renderer->Info();
    const uint32_t width = uint32_t(info.biWidth);
    const uint32_t height = uint32_t(info.biHeight);
    // Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and occupy 16. As both
    // sides pad alike, whole rows can be copied.
    const uint32_t stride = DibStride(width, 24);  // GStreamer's BGR stride too
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size_t(stride) * height, nullptr);
    if (buffer == nullptr)
        return GST_FLOW_ERROR;
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    DIBSECTION section {};
    // The section's pixels are read in place; the copy below matters because the renderer draws
    // the next picture over them.
    GetObjectA(m_renderer->Bitmap(), sizeof section, &section);
    const auto* bits = static_cast<const uint8_t*>(section.dsBm.bmBits);
    for (uint32_t y = 0; y < height; ++y)  // the renderer's rows are bottom-up
        std::memcpy(map.data + size_t(y) * stride, bits + size_t(height - 1 - y) * stride, stride);
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = Ns(frame.Start);
    // End minus start, each rounded down as its timestamp is: pictures then
    // meet without a nanosecond's gap, in which a seek would find none.
    GST_BUFFER_DURATION(buffer) = Ns(frame.End) - Ns(frame.Start);
    GST_BUFFER_OFFSET(buffer) = m_nextPicture;
    GST_BUFFER_OFFSET_END(buffer) = m_nextPicture + 1;
    if (m_videoDiscont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        m_videoDiscont = false;
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // After an accurate seek to 1.5 s, the first picture out may have started at 1 s; the
        // maximum keeps the reported position from falling back behind the target.
        m_position = std::max(m_position, GstClockTime(GST_BUFFER_PTS(buffer)));
    }
    // Advanced before the push, so a picture whose push fails is not sent again if the task goes
    // on.
    ++m_nextPicture;
    m_videoDone = m_nextPicture >= m_pictures.size();
    return gst_pad_push(m_videoPad, buffer);
}

// Loop calls this while sound is left, so the buffer holds at least one sample; the last one may
// be shorter than kSoundChunk.
GstFlowReturn CQuenloDemux::PushSound()
{
    const uint32_t from = m_nextSample;
    const uint32_t to = std::min(from + kSoundChunk, m_trackLength);
    // Copied, because buffers downstream can outlive the track, which Reset drops.
    GstBuffer* buffer = gst_buffer_new_memdup(m_movie.SoundTrack().Data + from, to - from);
    GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = Ns(from);
    GST_BUFFER_DURATION(buffer) = Ns(to) - Ns(from);
    GST_BUFFER_OFFSET(buffer) = from;
    GST_BUFFER_OFFSET_END(buffer) = to;
    if (m_audioDiscont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        m_audioDiscont = false;
    }
    // Where there is a video pad, the pictures set the position instead, so the two streams do not
    // both move it.
    if (m_videoPad == nullptr) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_position = std::max(m_position, GstClockTime(GST_BUFFER_PTS(buffer)));
    }
    m_nextSample = to;
    m_audioDone = m_nextSample >= m_trackLength;
    return gst_pad_push(m_audioPad, buffer);
}

// Called from whichever thread sends the seek. It first gets the task out of the way, then works
// out the new segment, and restarts the task. The event stays the caller's.
bool CQuenloDemux::Seek(GstEvent* event)
{
    gdouble rate = 1;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE;
    GstSeekType stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0;
    gint64 stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Before the load there is neither a duration nor a picture list to seek in.
        if (!m_loaded)
            return false;
    }
    // Only forward playback by time is offered: pictures and samples are pushed in ascending
    // order.
    if (format != GST_FORMAT_TIME || rate <= 0) {
        GST_DEBUG_OBJECT(m_element, "refusing a seek in %s at rate %f", gst_format_get_name(format), rate);
        return false;
    }
    const guint32 seqnum = gst_event_get_seqnum(event);
    const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    if (flush) {
        GstEvent* flushStart = gst_event_new_flush_start();
        gst_event_set_seqnum(flushStart, seqnum);
        // Makes pushes downstream return FLUSHING at once, so a task blocked in a full queue or a
        // paused sink lets go of the stream lock. Without a flush, the pause lets the current step
        // finish normally.
        PushToSourcePads(flushStart);
    } else {
        gst_pad_pause_task(m_sinkPad);
    }
    // Waits for the running step to end. From here to the unlock, the task's fields may be
    // changed.
    GST_PAD_STREAM_LOCK(m_sinkPad);

    // Worked out on a copy that starts from the current segment, so that ends the seek leaves
    // unset keep their values.
    GstSegment segment = m_segment;
    gboolean update = FALSE;
    gst_segment_do_seek(&segment, rate, format, flags, startType, start, stopType, stop, &update);
    GstClockTime target = segment.position;
    GstClockTime audioTarget = target;
    // Every picture is a whole one: a key-unit seek snaps the segment to the
    // start of the picture shown at the target, or of the next one when
    // asked to snap after (or to the nearest, and the next is nearer).
    if (flags & GST_SEEK_FLAG_KEY_UNIT) {
        uint32_t picture = PictureAt(target);
        if (picture < m_pictures.size()) {
            const bool after = (flags & GST_SEEK_FLAG_SNAP_AFTER) != 0;
            const bool nearest = after && (flags & GST_SEEK_FLAG_SNAP_BEFORE) != 0;
            // With pictures at 1 and 2 s and a target of 1.7 s, the plain snap gives 1 s and
            // snap-after gives 2 s. Nearest, which sets both flags, also gives 2 s, being 0.3 s
            // away against 0.7 s; a target of 1.2 s would stay at 1 s.
            if (after && PictureTime(picture) < target && picture + 1 < m_pictures.size()
                && (!nearest || PictureTime(picture + 1) - target < target - PictureTime(picture)))
                ++picture;
            target = audioTarget = PictureTime(picture);
            // The segment has to begin at the snapped time as well, or sinks would clip the
            // picture's part before the requested target.
            segment.start = segment.position = segment.time = target;
        }
    }
    if (flush) {
        // Sent once the task is out of its step; any earlier, a buffer from the old position could
        // slip in behind the flush.
        GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flushStop, seqnum);
        PushToSourcePads(flushStop);
        // Forgets the pads' last results, such as FLUSHING or EOS, so they do not count against
        // the first pushes after the seek.
        gst_flow_combiner_reset(m_combiner);
    }
    m_segment = segment;
    m_seqnum = seqnum;
    StartAt(target, audioTarget);
    if (m_segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        // Pairs with the segment-done message that EndSegment posts under the same sequence
        // number.
        GstMessage* message =
            gst_message_new_segment_start(GST_OBJECT_CAST(m_element), GST_FORMAT_TIME, gint64(m_segment.start));
        gst_message_set_seqnum(message, seqnum);
        gst_element_post_message(m_element, message);
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Set at once, so a position query made before the next buffer already reports the target.
        m_position = target;
    }
    // The task runs Loop under the stream lock, still held here, so its first step waits for the
    // unlock and sees the complete new state.
    gst_pad_start_task(
        m_sinkPad, [](gpointer self) { static_cast<CQuenloDemux*>(self)->Loop(); }, this, nullptr);
    GST_PAD_STREAM_UNLOCK(m_sinkPad);
    return true;
}

// The handler owns the event: a seek is released here, and the default handler takes over the
// others.
gboolean CQuenloDemux::SrcEvent(GstPad* pad, GstEvent* event)
{
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const bool done = Seek(event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, GST_OBJECT_CAST(m_element), event);
}

// Duration, position and seeking are answered in time format once the movie is loaded. Each
// `break` leaves its block and so releases m_lock before the default handler, which may call into
// other elements.
gboolean CQuenloDemux::SrcQuery(GstPad* pad, GstQuery* query)
{
    GstFormat format = GST_FORMAT_UNDEFINED;
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
        gst_query_parse_duration(query, &format, nullptr);
        std::lock_guard<std::mutex> hold(m_lock);
        if (format != GST_FORMAT_TIME || !m_loaded)
            break;
        gst_query_set_duration(query, GST_FORMAT_TIME, gint64(m_duration));
        return TRUE;
    }
    case GST_QUERY_POSITION: {
        gst_query_parse_position(query, &format, nullptr);
        std::lock_guard<std::mutex> hold(m_lock);
        if (format != GST_FORMAT_TIME || !m_loaded)
            break;
        gst_query_set_position(query, GST_FORMAT_TIME, gint64(m_position));
        return TRUE;
    }
    case GST_QUERY_SEEKING: {
        gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
        std::lock_guard<std::mutex> hold(m_lock);
        if (format != GST_FORMAT_TIME || !m_loaded)
            break;
        // The whole movie can be sought, since it is held in memory even when it came in push
        // mode.
        gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0, gint64(m_duration));
        return TRUE;
    }
    default:
        break;
    }
    return gst_pad_query_default(pad, GST_OBJECT_CAST(m_element), query);
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition)
{
    // The parent goes first: on the way to READY it deactivates the pads, which stops the task,
    // and Reset relies on that.
    const GstStateChangeReturn result = GST_ELEMENT_CLASS(quenlo_demux_parent_class)->change_state(element, transition);
    if (result != GST_STATE_CHANGE_FAILURE && transition == GST_STATE_CHANGE_PAUSED_TO_READY)
        reinterpret_cast<QuenloDemux*>(element)->Demux->Reset();
    return result;
}

}  // namespace

static void quenlo_demux_init(QuenloDemux* self) { self->Demux = new CQuenloDemux(GST_ELEMENT(self)); }

static void quenlo_demux_class_init(QuenloDemuxClass* klass)
{
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    objectClass->finalize = [](GObject* object) {
        // Comes before chaining up, because the parent's finalize ends the instance that holds the
        // pointer.
        delete reinterpret_cast<QuenloDemux*>(object)->Demux;
        G_OBJECT_CLASS(quenlo_demux_parent_class)->finalize(object);
    };
    elementClass->change_state = ChangeState;
    gst_element_class_add_static_pad_template(elementClass, &sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &videoTemplate);
    gst_element_class_add_static_pad_template(elementClass, &audioTemplate);
    gst_element_class_set_static_metadata(elementClass, "Quenlo VID demuxer", "Codec/Demuxer",
                                          "Decodes .vid movies into raw pictures and their 8-bit sound", "Quenlo");
    GST_DEBUG_CATEGORY_INIT(quenlo_demux_debug, "quenlodemux", 0, "Quenlo .vid demuxer");
}

gboolean QuenloDemuxRegister(GstPlugin* plugin)
{
    // Primary rank lets autoplugging elements such as decodebin pick this demuxer for streams
    // typed as video/x-vid.
    return gst_element_register(plugin, "quenlodemux", GST_RANK_PRIMARY, QUENLO_TYPE_DEMUX);
}
