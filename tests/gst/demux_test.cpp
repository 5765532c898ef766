// quenlodemux and the typefinder, registered statically, in real pipelines:
// pictures against quenlo-tool snapshot, sound against quenlo-tool audio,
// seeks, push mode, cut streams, bad files, typefinding.
#include <gtest/gtest.h>

#include <gst/base/gsttypefindhelper.h>

#include <algorithm>
#include <atomic>
#include <map>

#include "gst/quenlo_typefind.h"
#include "tests/support/tool_run.h"
#include "tests/support/vid_bytes.h"
#include "tests/gst/gst_support.h"
#include "vid/load_messages.h"
#include "vid/movie.h"

namespace {

const std::string kDemo = std::string(QUENLO_SOURCE_DIR) + "/samples/demo.vid";

// Scales in wide arithmetic, so day-long movies do not overflow, and rounds down. Because of the
// rounding, a duration is taken as Ns(End) - Ns(Start), not Ns(End - Start): only then does one
// picture end exactly where the next starts.
GstClockTime Ns(uint64_t samples) { return gst_util_uint64_scale(samples, GST_SECOND, kSamplesPerSecond); }

// A 0 switches off that limit, so with all three at 0 the queue never blocks the demuxer.
const std::string kUnboundedQueue = "queue max-size-buffers=0 max-size-bytes=0 max-size-time=0";

// `queue` between the demuxer and each appsink: unbounded unless a test
// needs a pipeline that would stall on a stream left waiting.
std::string Pipeline(const std::string& source, const std::string& path, bool withAudio = true,
                     const std::string& queue = kUnboundedQueue)
{
    // Tests look elements up by the names d, video and audio given here. With sync=false the sinks
    // take buffers as they come instead of waiting for the clock, so long movies run through
    // quickly.
    std::string description = source + " location=\"" + path + "\" ! quenlodemux name=d d.video_0 ! " + queue
        + " ! appsink name=video sync=false";
    if (withAudio)
        description += " d.audio_0 ! " + queue + " ! appsink name=audio sync=false";
    return description;
}

// The frames a movie shows for some time: one picture each.
std::vector<CMovieFrame> PicturesOf(const std::string& path)
{
    // Positions in the result are not frame numbers: in FoldingMovie the second picture is frame
    // 3. Use Number for the tool and the position for the demuxer's buffers.
    CVidMovie movie;
    EXPECT_EQ(movie.Load(path.c_str()).Status, VidLoadStatus::Ok);
    std::vector<CMovieFrame> pictures;
    for (uint32_t i = 0; i < movie.Frames().Count; ++i) {
        if (movie.Frames()[i].End > movie.Frames()[i].Start)
            pictures.push_back(movie.Frames()[i]);
    }
    return pictures;
}

// quenlo-tool snapshot of frame `number` as BGR rows, top-down, padded to
// 4 bytes: the layout of the demuxer's buffers.
std::vector<uint8_t> SnapshotBgr(const std::string& movie, uint32_t number)
{
    TempFile bmp({}, "frame.bmp");
    const ToolRun run = RunTool("snapshot " + Quoted(movie) + " " + std::to_string(number) + " " + Quoted(bmp.Path()));
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const std::string file = Slurp(bmp.Path());
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    auto u32 = [&](size_t at) {
        return uint32_t(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
    };
    // Fields of the BMP headers: where the pixels start, the width and the height. The palette
    // follows the 14-byte file header and the info header, whose own size stands at offset 14.
    const uint32_t pixelsAt = u32(10);
    const uint32_t width = u32(18);
    const uint32_t height = u32(22);
    const uint8_t* palette = bytes + 14 + u32(14);
    // Both strides round up to a multiple of 4: a width of 5 gives 8 bytes for a row of indices
    // and 16 for a row of BGR.
    const uint32_t sourceStride = (width + 3) / 4 * 4;
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bgr(size_t(stride) * height);
    for (uint32_t y = 0; y < height; ++y) {
        // The BMP stores its bottom row first, so row y of the result comes from row height - 1 -
        // y. Palette entries are blue, green, red and a spare byte, so the first three are already
        // in BGR order.
        const uint8_t* row = bytes + pixelsAt + size_t(height - 1 - y) * sourceStride;
        for (uint32_t x = 0; x < width; ++x)
            std::copy_n(palette + 4 * row[x], 3, &bgr[size_t(y) * stride + 3 * x]);
    }
    return bgr;
}

// The pixel bytes of each row (padding aside) must match.
void ExpectSamePicture(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected, uint32_t width,
                       const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    // Only width * 3 bytes of each stride are compared, as nothing fixes the padding's content. A
    // failed ASSERT leaves just this helper, and the caller goes on to its next picture.
    for (size_t row = 0; row * stride < actual.size(); ++row) {
        ASSERT_TRUE(std::equal(actual.begin() + long(row * stride), actual.begin() + long(row * stride + width * 3),
                               expected.begin() + long(row * stride)))
            << what << ", row " << row;
    }
}

std::vector<uint8_t> ToolAudio(const std::string& movie)
{
    TempFile wav({}, "sound.wav");
    const ToolRun run = RunTool("audio " + Quoted(movie) + " " + Quoted(wav.Path()));
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const std::string file = Slurp(wav.Path());
    // The samples start after the WAV file's 44 bytes of headers.
    return std::vector<uint8_t>(file.begin() + 44, file.end());
}

std::vector<uint8_t> Joined(const std::vector<SinkBuffer>& buffers)
{
    // Joining hides how the sound was divided into buffers, which may differ between runs, but it
    // hides gaps in time too. ExpectMovieOut therefore also checks each buffer's time against its
    // offset.
    std::vector<uint8_t> all;
    for (const SinkBuffer& buffer : buffers)
        all.insert(all.end(), buffer.Bytes.begin(), buffer.Bytes.end());
    return all;
}

// Every picture and its times, and the sound, as the tool gives them.
void ExpectMovieOut(const std::string& movie, const CTestPipeline& pipeline, uint16_t width)
{
    // Expected values come from the loader and the command-line tool, not from the demuxer. The
    // tool runs once for each picture, so the cost grows with the movie's picture count.
    const std::vector<CMovieFrame> pictures = PicturesOf(movie);
    ASSERT_EQ(pipeline.Video.size(), pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string what = "picture " + std::to_string(i) + " (frame " + std::to_string(pictures[i].Number) + ")";
        EXPECT_EQ(pipeline.Video[i].Pts, Ns(pictures[i].Start)) << what;
        EXPECT_EQ(pipeline.Video[i].Duration, Ns(pictures[i].End) - Ns(pictures[i].Start)) << what;
        ExpectSamePicture(pipeline.Video[i].Bytes, SnapshotBgr(movie, pictures[i].Number), width, what);
    }
    EXPECT_EQ(Joined(pipeline.Audio), ToolAudio(movie));
    // Offset counts samples from the start of the track, and a sample is one byte, so it gives the
    // buffer's time directly.
    for (const SinkBuffer& buffer : pipeline.Audio)
        EXPECT_EQ(buffer.Pts, Ns(buffer.Offset));
}

// The picture shown at a time: the last one that starts at or before it.
size_t PictureAt(const std::vector<CMovieFrame>& pictures, GstClockTime time)
{
    // Needs at least one picture. With starts at 0, 370 and 555 samples, Ns(370) gives 1 and a
    // nanosecond less gives 0; a time past the end gives the last picture.
    size_t at = 0;
    while (at + 1 < pictures.size() && Ns(pictures[at + 1].Start) <= time)
        ++at;
    return at;
}

// 4 x 2, grey palette then another: frames 2 and 4 show for no time.
// Frames: 1 [0, 370) with 300 samples of sound, 2 [370, 370), 3 [370, 555),
// 4 [555, 555), 5 [555, 655) with 100 samples.
std::vector<uint8_t> FoldingMovie()
{
    // The two sounds hold different values, so samples that are lost, repeated or swapped show up
    // in the comparison.
    std::vector<uint8_t> ramp(300), tail(100, 200);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = uint8_t(i);
    // The frames shown for no time still matter to the next ones. Frame 2 sets the first pixel to
    // 20 and frame 3 skips it, so its top row is 20, 30, 10, 10. Frame 4 repaints both rows and
    // frame 5 changes one pixel, giving 40, 40, 50, 40 on top. A demuxer that skipped frames 2 and
    // 4 instead of decoding them would show other pixels.
    return VidBytes::Header(5, 4, 2)
        .GreyPalette()
        .Sound(ramp)
        .Frame(3, 2, {0x88, 10})
        .Frame(1, 0, {0x01, 20, 0})
        .PaletteOf([](int i) { return std::tuple<int, int, int>(63 - (i & 63), i & 63, 7); })
        .Frame(1, 1, {0x81, 0x01, 30, 0})
        .Frame(3, 0, {0x84, 40, 0x84, 41})
        .SoundCont(tail)
        .Frame(1, 0, {0x82, 0x01, 50, 0})
        .Bytes;
}

TEST(Demux, EveryPictureOfTheDemoEqualsItsSnapshotAndTheSoundEqualsTheTrack)
{
    CTestPipeline pipeline(Pipeline("filesrc", kDemo));
    ASSERT_TRUE(pipeline.PlayToEnd()) << pipeline.Error;
    ExpectMovieOut(kDemo, pipeline, 320);
}

TEST(Demux, FramesShownForNoTimeFoldIntoTheNextPicture)
{
    TempFile movie(FoldingMovie());
    CTestPipeline pipeline(Pipeline("filesrc", movie.Path()));
    ASSERT_TRUE(pipeline.PlayToEnd()) << pipeline.Error;
    // Five frames, two of them shown for no time. The last has a delay of 0 but lasts for the 100
    // samples stored just before it, hence 655 - 555.
    ASSERT_EQ(pipeline.Video.size(), 3u);
    EXPECT_EQ(pipeline.Video[1].Pts, Ns(370));
    EXPECT_EQ(pipeline.Video[2].Duration, Ns(655) - Ns(555));
    ExpectMovieOut(movie.Path(), pipeline, 4);
}

// 4 x 2: three frames shown for no time, then three seconds of sound.
std::vector<uint8_t> SoundOnlyMovie()
{
    // The sound follows the last frame, so it gives none of the frames any time, unlike the sound
    // before frame 5 of FoldingMovie. Each second has its own value (100, 101, 102), which makes a
    // wrong order visible.
    VidBytes v =
        VidBytes::Header(3, 4, 2).GreyPalette().Frame(3, 0, {0x88, 10}).Frame(3, 0, {0x88, 20}).Frame(3, 0, {0x88, 30});
    for (int chunk = 0; chunk < 3; ++chunk)
        v.Sound(std::vector<uint8_t>(kSamplesPerSecond, uint8_t(100 + chunk)));
    return v.Bytes;
}

// 4 x 2: a little sound, then 79 pictures of 65535 ticks (24 hours): the
// track stops at its cap, kMaxTrackBytes samples (6 h 45 min).
std::vector<uint8_t> PastTheTrackMovie()
{
    // A tick is 185 samples, so the pictures take 79 * 65535 * 185 = 957,794,025 samples, which
    // still fits in 32 bits.
    VidBytes v = VidBytes::Header(79, 4, 2).GreyPalette().Sound(std::vector<uint8_t>(1000, 90));
    for (int i = 0; i < 79; ++i)
        v.Frame(3, 65535, {0x88, uint8_t(i)});
    return v.Bytes;
}

TEST(Demux, APadWithNoPictureToShowEndsAtOnce)
{
    // Behind a queue that holds a second, the sound stops until the
    // pictures' sink has prerolled: on a buffer, or on the end of its stream.
    TempFile movie(SoundOnlyMovie());
    for (const char* source : {"filesrc", "pushfilesrc"}) {
        SCOPED_TRACE(source);
        // The plain queue is the point of the test: an unbounded one would take in all the sound
        // and hide a stall. The run finishes only if the picture pad gets its end of stream before
        // the sound fills its queue.
        CTestPipeline pipeline(Pipeline(source, movie.Path(), true, "queue"));
        ASSERT_TRUE(pipeline.PlayToEnd()) << pipeline.Error;
        EXPECT_TRUE(pipeline.Video.empty());
        EXPECT_EQ(Joined(pipeline.Audio), ToolAudio(movie.Path()));
    }
}

TEST(Demux, ASoundTrackCutByItsCapEndsWhereItStops)
{
    TempFile movie(PastTheTrackMovie());
    const std::vector<CMovieFrame> pictures = PicturesOf(movie.Path());
    ASSERT_EQ(pictures.size(), 79u);
    // Without pictures past the cap the rest of this test would prove nothing.
    ASSERT_GT(pictures.back().End, uint64_t(kMaxTrackBytes));
    // A muxer waits for the sound's next buffer or its end before it writes
    // the pictures past it.
    CTestPipeline muxed("filesrc location=\"" + movie.Path()
                        + "\" ! quenlodemux name=d d.video_0 ! queue"
                          " ! videoconvert ! matroskamux name=m ! fakesink d.audio_0 ! "
                        + kUnboundedQueue + " ! audioconvert ! m.");
    ASSERT_TRUE(muxed.PlayToEnd()) << muxed.Error;

    // Seeks past the sound land on the picture shown there, and play on.
    const GstClockTime target = Ns(kMaxTrackBytes) + 3600 * GST_SECOND;
    // The target is about 27,900 s in and a picture lasts about 1,100 s, so this is picture 25,
    // and 79 - 25 = 54 pictures are left to play.
    const size_t expected = PictureAt(pictures, target);
    for (const char* source : {"filesrc", "pushfilesrc"}) {
        for (const GstSeekFlags mode : {GST_SEEK_FLAG_ACCURATE, GST_SEEK_FLAG_KEY_UNIT, GST_SEEK_FLAG_SEGMENT}) {
            SCOPED_TRACE(std::string(source) + " seek with flags " + std::to_string(int(mode)));
            CTestPipeline pipeline(Pipeline(source, movie.Path(), true, "queue"));
            ASSERT_TRUE(pipeline.Pause()) << pipeline.Error;
            ASSERT_TRUE(pipeline.Seek(target, mode)) << pipeline.Error;
            SinkBuffer video;
            GstSegment segment;
            ASSERT_TRUE(pipeline.Preroll("video", video, segment));
            EXPECT_EQ(video.Pts, Ns(pictures[expected].Start));
            if (mode == GST_SEEK_FLAG_SEGMENT)
                continue;  // ends in segment-done, not EOS
            ASSERT_TRUE(pipeline.PlayToEnd()) << pipeline.Error;
            EXPECT_EQ(pipeline.Video.size(), pictures.size() - expected);
            // The target lies past the last sample, so the sound pad must send its end without any
            // buffer; a sink left waiting for one would hold up the preroll.
            EXPECT_TRUE(pipeline.Audio.empty());
        }
    }
}

TEST(Demux, PushModeGivesWhatPullModeGives)
{
    // Pull mode is the yardstick here because the demo test already compares it with the tool. In
    // push mode the demuxer gets the bytes as they come and cannot read ahead at will.
    CTestPipeline pulled(Pipeline("filesrc", kDemo));
    ASSERT_TRUE(pulled.PlayToEnd()) << pulled.Error;
    CTestPipeline pushed(Pipeline("pushfilesrc", kDemo));
    ASSERT_TRUE(pushed.PlayToEnd()) << pushed.Error;
    ASSERT_EQ(pushed.Video.size(), pulled.Video.size());
    for (size_t i = 0; i < pulled.Video.size(); ++i) {
        EXPECT_EQ(pushed.Video[i].Pts, pulled.Video[i].Pts);
        EXPECT_EQ(pushed.Video[i].Bytes, pulled.Video[i].Bytes) << "picture " << i;
    }
    EXPECT_EQ(Joined(pushed.Audio), Joined(pulled.Audio));
}

TEST(Demux, AStreamCutShortEndsCleanlyWithWhatArrived)
{
    const std::string whole = Slurp(kDemo);
    CTestPipeline full(Pipeline("filesrc", kDemo));
    ASSERT_TRUE(full.PlayToEnd()) << full.Error;
    // Cut inside a block, and where a frame's codes may happen to end.
    for (const size_t cut : {size_t(30000), whole.size() / 2, whole.size() - 40}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TempFile movie(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
        CTestPipeline pushed(Pipeline("pushfilesrc", movie.Path()));
        ASSERT_TRUE(pushed.PlayToEnd()) << pushed.Error;
        EXPECT_TRUE(pushed.Error.empty());
        ASSERT_FALSE(pushed.Video.empty());
        ASSERT_LE(pushed.Video.size(), full.Video.size());
        // In a stream, missing bytes look like an early end, so the demuxer is expected to warn
        // and finish, not to fail.
        EXPECT_FALSE(pushed.Warnings.empty());
        // All but the last picture arrived whole.
        for (size_t i = 0; i + 1 < pushed.Video.size(); ++i)
            EXPECT_EQ(pushed.Video[i].Bytes, full.Video[i].Bytes) << "picture " << i;

        // Pulled from a file, the same bytes are a file that does not load.
        CVidMovie reference;
        // The loader's own result on the same bytes supplies the expected text, so the test holds
        // whichever failure a given cut leads to.
        const VidLoadResult result = reference.Load(movie.CPath());
        ASSERT_NE(result.Status, VidLoadStatus::Ok);
        CTestPipeline pulled(Pipeline("filesrc", movie.Path()));
        EXPECT_FALSE(pulled.PlayToEnd());
        EXPECT_EQ(pulled.Error, LoadFailureMessage(result, "movie.vid"));
    }
}

TEST(Demux, HoldsTheMovieOnceInPullAndPushMode)
{
    // 3000 pictures of 320 x 200 literals: 194 MB. The installed plugin in
    // GStreamer's own gst-launch-1.0, each mode in a process of its own.
    VidBytes v = VidBytes::Header(3000, 320, 200).GreyPalette();
    std::vector<uint8_t> codes;
    // Literal runs hold at most 127 pixels because the high bit of the count marks another kind of
    // code. 64000 pixels take 504 runs, so a frame has 64504 bytes of codes and 3 bytes of type
    // and delay: 193.5 million bytes for 3000 frames.
    for (uint32_t left = 320 * 200; left > 0; left -= std::min(left, 127u)) {
        codes.push_back(uint8_t(std::min(left, 127u)));
        for (uint32_t i = 0; i < std::min(left, 127u); ++i)
            codes.push_back(uint8_t(i * 7 + left));
    }
    for (int i = 0; i < 3000; ++i)
        v.U8(3).U16(6).Raw(codes);
    const TempFile movie(v.Bytes);
    const double megabytes = double(v.Bytes.size()) / (1 << 20);
    // The size has to be taken before this line, which empties the builder once its bytes are in
    // the file.
    v = {};
    long most = 0;
    for (const char* source : {"filesrc", "pushfilesrc"}) {
        // Peak memory is a high-water mark that does not fall again, so a second mode run in the
        // same process would inherit the first one's figure.
        const std::string command = "GST_PLUGIN_PATH=" + Quoted(QUENLO_GST_PLUGIN_BUILD_DIR) + " " + kStallGuard
            + "gst-launch-1.0 -q " + source + " location=" + Quoted(movie.Path())
            + " ! quenlodemux name=d d.video_0 ! queue ! fakesink >/dev/null 2>&1";
        long peak = 0;
        const int status = RunShellMeasured(command, peak);
        // 124 is the exit status of the timeout command when it had to stop the program.
        EXPECT_EQ(status, 0) << source
                             << (WIFEXITED(status) && WEXITSTATUS(status) == 124 ? ": stopped, it stalled" : "");
        EXPECT_GT(peak, 0) << "GNU time gave no figure";
        most = std::max(most, peak);
    }
    // The most either took, beside the movie's size and what GStreamer
    // takes for itself.
    EXPECT_LT(double(most) / 1024, 1.2 * megabytes + 48) << "MB, of a movie of " << megabytes << " MB";
}

TEST(Demux, AFileThatDoesNotLoadPostsThePlayersMessage)
{
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* Message;
        bool Streamed = true;  // a stream may end short: a missing frame is a cut there
    };
    // The offsets follow from the layout. The header is 15 bytes, so the first block starts at
    // 0x0F. A palette block takes 1 + 768 bytes and the small frame 1 + 2 + 2, so the third block
    // starts at 15 + 769 + 5 = 789, or 0x315. Adding a block before the bad one changes both its
    // number and its offset.
    const Case cases[] = {
        {"bad-block.vid", VidBytes::Header(0, 320, 200).U8(7).Bytes,
         "Could not parse file \"bad-block.vid\". Bad block 0 at hex offset 0x0000000F"},
        {"late-bad-block.vid", VidBytes::Header(1, 4, 2).GreyPalette().Frame(3, 1, {0x88, 1}).U8(0).Bytes,
         "Could not parse file \"late-bad-block.vid\". Bad block 2 at hex offset 0x00000315"},
        {"bad-magic.vid",
         {'V', 'I', 'X', 0, 0, 1, 0, 4, 0, 2, 0, 0, 0, 0, 0},
         "Could not parse file \"bad-magic.vid\". Bad header format."},
        {"short.vid", {'V', 'I', 'D', 0, 0}, "Could not parse file \"short.vid\". Bad header format."},
        {"count.vid", VidBytes::Header(2, 4, 2).Frame(3, 1, {0x88, 1}).Bytes,
         "Could not parse file \"count.vid\". Bad header format.", false},
        {"empty.vid", {}, "Could not open file \"empty.vid\" for reading."},
    };
    for (const Case& c : cases) {
        for (const char* source : {"filesrc", "pushfilesrc"}) {
            if (!c.Streamed && std::string(source) == "pushfilesrc")
                continue;
            SCOPED_TRACE(std::string(c.Name) + " through " + source);
            // The file carries the case's name because the expected message quotes it.
            TempFile movie(c.Bytes, c.Name);
            CTestPipeline pipeline(Pipeline(source, movie.Path()));
            EXPECT_FALSE(pipeline.PlayToEnd());
            EXPECT_EQ(pipeline.Error, c.Message);
            // This holds for late-bad-block.vid as well, although its first frame is complete and
            // comes before the bad block.
            EXPECT_TRUE(pipeline.Video.empty());
        }
    }
}

TEST(Demux, SeeksLandOnTheFrameShownAtTheTarget)
{
    const std::vector<CMovieFrame> pictures = PicturesOf(kDemo);
    // A straight run gives the pixels expected for each picture, so a seek that decodes from a
    // wrong starting state is caught even when its time is right.
    CTestPipeline full(Pipeline("filesrc", kDemo, false));
    ASSERT_TRUE(full.PlayToEnd()) << full.Error;
    const GstClockTime last = Ns(pictures.back().Start);
    // The targets sit on both sides of a picture's start, just before an end, at an odd time and
    // past the last start; the final one goes back. They share one pipeline, so each seek starts
    // from the state the previous one left.
    const GstClockTime targets[] = {
        0,
        Ns(pictures[10].Start),
        Ns(pictures[10].Start) - 1,
        Ns(pictures[10].Start) + 1,
        Ns(pictures[100].End) - 1,
        12 * GST_SECOND + 345678,
        last + 1,
        Ns(pictures[3].Start),  // and back
    };
    for (const char* source : {"filesrc", "pushfilesrc"}) {
        CTestPipeline pipeline(Pipeline(source, kDemo));
        // Seeking starts from a paused, prerolled pipeline, and the seeks below keep it paused, so
        // Preroll gives the first buffer after each one.
        ASSERT_TRUE(pipeline.Pause()) << pipeline.Error;
        for (const GstClockTime target : targets) {
            for (const GstSeekFlags mode : {GST_SEEK_FLAG_ACCURATE, GST_SEEK_FLAG_KEY_UNIT}) {
                SCOPED_TRACE(std::string(source) + (mode == GST_SEEK_FLAG_ACCURATE ? " accurate" : " key-unit")
                             + " seek to " + std::to_string(target) + " ns");
                ASSERT_TRUE(pipeline.Seek(target, mode)) << pipeline.Error;
                const size_t expected = PictureAt(pictures, target);
                SinkBuffer video, audio;
                GstSegment segment;
                ASSERT_TRUE(pipeline.Preroll("video", video, segment));
                EXPECT_EQ(video.Pts, Ns(pictures[expected].Start));
                EXPECT_EQ(video.Bytes, full.Video[expected].Bytes);
                // A key-unit seek moves the segment's start back to the picture's start, while an
                // accurate one keeps the requested time and lets the picture begin before it.
                const GstClockTime start = mode == GST_SEEK_FLAG_KEY_UNIT ? Ns(pictures[expected].Start) : target;
                EXPECT_EQ(segment.start, start);
                ASSERT_TRUE(pipeline.Preroll("audio", audio, segment));
                // Both conversions round down, so the sample found for a picture's start can be
                // one less than its Start. The expected offset is therefore worked out from the
                // time, not taken from the frame table.
                EXPECT_EQ(audio.Offset, gst_util_uint64_scale(start, kSamplesPerSecond, GST_SECOND));
            }
        }
    }
}

TEST(Demux, KeyUnitSeeksSnapToAPicturesStart)
{
    const std::vector<CMovieFrame> pictures = PicturesOf(kDemo);
    const GstClockTime start = Ns(pictures[10].Start);
    struct Case
    {
        GstSeekFlags Snap;
        GstClockTime Target;
        size_t Picture;
    };
    constexpr GstSeekFlags before = GST_SEEK_FLAG_SNAP_BEFORE;
    constexpr GstSeekFlags after = GST_SEEK_FLAG_SNAP_AFTER;
    constexpr GstSeekFlags nearest = GST_SEEK_FLAG_SNAP_NEAREST;
    // Picture 10 is approached from its exact start and from 1 ns on either side. From 1 ns after,
    // only snapping forward leaves it, for 11; from 1 ns before, only snapping back does, for 9.
    // On the exact start all three must stay.
    const Case cases[] = {
        {before, start, 10},     {after, start, 10},     {nearest, start, 10},
        {before, start + 1, 10}, {after, start + 1, 11}, {nearest, start + 1, 10},
        {before, start - 1, 9},  {after, start - 1, 10}, {nearest, start - 1, 10},
    };
    CTestPipeline pipeline(Pipeline("filesrc", kDemo));
    ASSERT_TRUE(pipeline.Pause()) << pipeline.Error;
    for (const Case& c : cases) {
        SCOPED_TRACE("snap flags " + std::to_string(int(c.Snap)) + " to " + std::to_string(c.Target) + " ns");
        ASSERT_TRUE(pipeline.Seek(c.Target, GstSeekFlags(GST_SEEK_FLAG_KEY_UNIT | c.Snap))) << pipeline.Error;
        SinkBuffer video;
        GstSegment segment;
        ASSERT_TRUE(pipeline.Preroll("video", video, segment));
        EXPECT_EQ(video.Pts, Ns(pictures[c.Picture].Start));
        EXPECT_EQ(segment.start, Ns(pictures[c.Picture].Start));
    }
}

TEST(Demux, ThePicturesEndIsTheLastPicturesEnd)
{
    // Sound goes on for a second past the last picture.
    TempFile movie(VidBytes::Header(2, 4, 2)
                       .GreyPalette()
                       .Frame(3, 6, {0x88, 10})
                       .Frame(3, 6, {0x88, 20})
                       .Sound(std::vector<uint8_t>(kSamplesPerSecond, 80))
                       .Bytes);
    const std::vector<CMovieFrame> pictures = PicturesOf(movie.Path());
    ASSERT_EQ(pictures.size(), 2u);
    // Two frames of 6 ticks at 185 samples each end at sample 2220; the second of sound begins
    // there.
    const GstClockTime end = Ns(pictures[1].End);
    for (const char* source : {"filesrc", "pushfilesrc"}) {
        SCOPED_TRACE(source);
        CTestPipeline pipeline(Pipeline(source, movie.Path(), true, "queue"));
        ASSERT_TRUE(pipeline.Pause()) << pipeline.Error;
        SinkBuffer video, audio;
        GstSegment segment;
        ASSERT_TRUE(pipeline.Seek(end - 1, GST_SEEK_FLAG_ACCURATE)) << pipeline.Error;
        ASSERT_TRUE(pipeline.Preroll("video", video, segment));
        EXPECT_EQ(video.Pts, Ns(pictures[1].Start));
        EXPECT_EQ(video.Pts + video.Duration, end);
        // At the end itself no picture is shown (not even one the sink would
        // clip): the pictures' stream ends there, and the sound plays on.
        GstElement* demux = gst_bin_get_by_name(GST_BIN(pipeline.Get()), "d");
        // Both lookups return a new reference, released at the end of the loop body. The video_0
        // pad exists by now because the pipeline has prerolled.
        GstPad* pad = gst_element_get_static_pad(demux, "video_0");
        // Atomic because the probe runs on a streaming thread while the test reads the count from
        // its own.
        std::atomic<int> pushed {0};
        // Added on the demuxer's own pad, before any sink can drop a buffer, and after the first
        // seek has prerolled, so that seek's picture is not counted.
        const gulong probe = gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer count) {
                ++*static_cast<std::atomic<int>*>(count);
                return GST_PAD_PROBE_OK;
            },
            &pushed, nullptr);
        ASSERT_TRUE(pipeline.Seek(end, GST_SEEK_FLAG_ACCURATE)) << pipeline.Error;
        // Only the sound can preroll with a buffer here; waiting for a video buffer would fail, as
        // that stream goes straight to its end.
        ASSERT_TRUE(pipeline.Preroll("audio", audio, segment));
        EXPECT_EQ(audio.Offset, gst_util_uint64_scale(end, kSamplesPerSecond, GST_SECOND));
        ASSERT_TRUE(pipeline.PlayToEnd()) << pipeline.Error;
        EXPECT_EQ(pushed.load(), 0);
        gst_pad_remove_probe(pad, probe);
        gst_object_unref(pad);
        gst_object_unref(demux);
        ASSERT_FALSE(pipeline.Audio.empty());
        EXPECT_EQ(pipeline.Audio.back().Offset + pipeline.Audio.back().Bytes.size(),
                  pictures[1].End + kSamplesPerSecond);
    }
}

TEST(Demux, AnswersDurationPositionAndSeeking)
{
    CVidMovie movie;
    ASSERT_EQ(movie.Load(kDemo.c_str()).Status, VidLoadStatus::Ok);
    // The movie lasts as long as the longer of its pictures and its sound, since either may run
    // past the other.
    const uint64_t end = std::max<uint64_t>(movie.Frames()[movie.Frames().Count - 1].End, movie.SoundTrack().Length);
    CTestPipeline pipeline(Pipeline("filesrc", kDemo));
    ASSERT_TRUE(pipeline.Pause()) << pipeline.Error;
    gint64 duration = -1;
    ASSERT_TRUE(gst_element_query_duration(pipeline.Get(), GST_FORMAT_TIME, &duration));
    EXPECT_EQ(GstClockTime(duration), Ns(end));
    ASSERT_TRUE(pipeline.Seek(5 * GST_SECOND, GST_SEEK_FLAG_ACCURATE));
    // Asked of the demuxer itself (the sinks' answer depends on their
    // preroll): how far it has gone, from the target on.
    GstElement* demux = gst_bin_get_by_name(GST_BIN(pipeline.Get()), "d");
    GstPad* video = gst_element_get_static_pad(demux, "video_0");
    gint64 position = -1;
    // Only a lower and an upper bound hold: while paused, the demuxer may already have pushed
    // several buffers beyond the target into the queues.
    EXPECT_TRUE(gst_pad_query_position(video, GST_FORMAT_TIME, &position));
    EXPECT_GE(position, 5 * gint64(GST_SECOND));
    EXPECT_LE(position, duration);
    gst_object_unref(video);
    gst_object_unref(demux);
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    ASSERT_TRUE(gst_element_query(pipeline.Get(), seeking));
    gboolean seekable = FALSE;
    gint64 last = 0;
    gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, &last);
    gst_query_unref(seeking);
    EXPECT_TRUE(seekable);
    // The seekable range must end at the duration reported above, so that any time up to it can be
    // asked for.
    EXPECT_EQ(GstClockTime(last), Ns(end));
}

TEST(TypeFind, FindsMoviesAndOnlyMovies)
{
    gst_init(nullptr, nullptr);
    // No pipeline is built in this test, so GStreamer is started and the typefinder registered by
    // hand.
    gst_quenlo_register_static();
    const std::string demo = Slurp(kDemo);
    std::vector<uint8_t> noMagic(demo.begin(), demo.end());
    // Byte 3 is the 0 that follows the three letters; changing it alone must be enough for the
    // movie to be refused.
    noMagic[3] = 1;
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
        bool Movie;
        GstTypeFindProbability Probability = GST_TYPE_FIND_MAXIMUM;
    };
    // A header alone, whether more may follow (GStreamer 1.22 tells no
    // length for data in memory) or not (1.26 does): no movie loads from it.
    const Case cases[] = {
        {"demo", std::vector<uint8_t>(demo.begin(), demo.end()), true},
        {"header only", VidBytes::Header(0, 320, 200).Bytes, true, GST_TYPE_FIND_LIKELY},
        {"magic in mixed case",
         [] {
             auto b = FoldingMovie();
             b[0] = 'v';
             b[2] = 'd';
             return b;
         }(),
         true},
        {"no 0 after the letters", noMagic, false},
        {"text", std::vector<uint8_t>(4096, 'x'), false},
    };
    for (const Case& c : cases) {
        GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
        // This runs the registered typefinders together and returns the best guess, so other data
        // may still come back with caps of another type. That is why the name is checked and not
        // just the pointer, and why the probability is compared only for movies.
        GstCaps* caps = gst_type_find_helper_for_data(nullptr, c.Bytes.data(), c.Bytes.size(), &probability);
        const bool found = caps != nullptr && gst_structure_has_name(gst_caps_get_structure(caps, 0), "video/x-vid");
        EXPECT_EQ(found, c.Movie) << c.Name;
        if (c.Movie) {
            EXPECT_EQ(probability, c.Probability) << c.Name;
        }
        if (caps != nullptr)
            gst_caps_unref(caps);
    }
    // A plausible picture size and a first block raise the certainty.
    const std::vector<uint8_t> noPicture = VidBytes::Header(0, 0, 200).U8(2).Bytes;
    EXPECT_EQ(QuenloTypeFindProbability(noPicture.data(), noPicture.size(), 0), guint(GST_TYPE_FIND_POSSIBLE));
    const std::vector<uint8_t> header = VidBytes::Header(0, 320, 200).Bytes;
    // A header with nothing after it rates the same whether the length is unknown (0) or known to
    // be just these bytes.
    for (const guint64 length : {guint64(0), guint64(header.size())})
        EXPECT_EQ(QuenloTypeFindProbability(header.data(), header.size(), length), guint(GST_TYPE_FIND_LIKELY))
            << length;
    // The picture size is plausible here, but the first block's type, 9, is not, and that alone
    // lowers the result.
    const std::vector<uint8_t> oddBlock = VidBytes::Header(0, 320, 200).U8(9).U8(0).Bytes;
    EXPECT_EQ(QuenloTypeFindProbability(oddBlock.data(), oddBlock.size(), 0), guint(GST_TYPE_FIND_POSSIBLE));
}

TEST(TypeFind, AFirstBlockCutShortIsLessCertainWhenItIsTheWholeStream)
{
    // A palette of which 100 bytes are in: the rest may follow the peek,
    // but not the end of the stream.
    const std::vector<uint8_t> cut = VidBytes::Header(1, 320, 200).U8(2).Raw(std::vector<uint8_t>(99, 5)).Bytes;
    const std::vector<uint8_t> whole = VidBytes::Header(0, 320, 200).GreyPalette().Bytes;
    const std::vector<uint8_t> header = VidBytes::Header(0, 320, 200).Bytes;
    struct Case
    {
        const char* Name;
        // A reference, so the vectors above must outlive the table.
        const std::vector<uint8_t>& Bytes;
        guint64 Length;  // of the stream; 0 when unknown
        GstTypeFindProbability Probability;
    };
    // With a length of 115 the palette cannot be completed, which leaves LIKELY. With 1115, or an
    // unknown length, the missing 669 bytes may still follow, which gives NEARLY_CERTAIN. A
    // complete block reaches MAXIMUM even when the length is unknown.
    const Case cases[] = {
        {"cut, the whole stream", cut, cut.size(), GST_TYPE_FIND_LIKELY},
        {"cut, a peek of a longer stream", cut, cut.size() + 1000, GST_TYPE_FIND_NEARLY_CERTAIN},
        {"cut, a peek of a stream of unknown length", cut, 0, GST_TYPE_FIND_NEARLY_CERTAIN},
        {"a whole first block", whole, whole.size(), GST_TYPE_FIND_MAXIMUM},
        {"a whole first block, peeked", whole, 0, GST_TYPE_FIND_MAXIMUM},
        {"a header that is the whole stream", header, header.size(), GST_TYPE_FIND_LIKELY},
        {"a header peeked alone", header, 0, GST_TYPE_FIND_LIKELY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuenloTypeFindProbability(c.Bytes.data(), c.Bytes.size(), c.Length), guint(c.Probability)) << c.Name;
}

}  // namespace
