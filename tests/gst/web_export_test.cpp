// quenlo-tool export to WebM and MP4, read back by GStreamer's own demuxers
// (and decoders where the distribution's plugin sets have them).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/tool_run.h"
#include "tests/gst/gst_support.h"
#include "vid/movie.h"

namespace {

const std::string kDemo = std::string(QUENLO_SOURCE_DIR) + "/samples/demo.vid";
// One tick in nanoseconds. Multiplying before dividing drops the fraction just once, at the end.
constexpr GstClockTime kTick = GST_SECOND * kSamplesPerTick / kSamplesPerSecond;

struct MovieTimes
{
    std::vector<GstClockTime> Starts;  // of the frames shown for some time
    GstClockTime End = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;
};

// Loads the movie directly, without GStreamer, and turns sample positions into nanoseconds: the
// reference that the exported files are held against. gst_util_uint64_scale keeps the intermediate
// product from overflowing.
MovieTimes TimesOf(const std::string& path)
{
    CVidMovie movie;
    EXPECT_EQ(movie.Load(path.c_str()).Status, VidLoadStatus::Ok);
    MovieTimes times;
    for (uint32_t i = 0; i < movie.Frames().Count; ++i) {
        const CMovieFrame& frame = movie.Frames()[i];
        // A frame that ends where it starts is not on screen for any time, so no exported picture
        // is expected for it. Its end still counts below, which leaves End at the last frame's
        // end.
        if (frame.End > frame.Start)
            times.Starts.push_back(gst_util_uint64_scale(frame.Start, GST_SECOND, kSamplesPerSecond));
        times.End = gst_util_uint64_scale(frame.End, GST_SECOND, kSamplesPerSecond);
    }
    times.Width = movie.File().Width();
    times.Height = movie.File().Height();
    return times;
}

// Reads `path` to its end through `description` (appsinks "video" and
// "audio") and checks one buffer a picture at the pictures' times, and the
// container's duration within a tick of the movie's.
void ExpectReadBack(const std::string& description, const MovieTimes& movie, size_t pictureBytes)
{
    CTestPipeline pipeline(description);
    // A failed ASSERT leaves just this helper, not the test that called it; both callers have it
    // as their last step.
    ASSERT_TRUE(pipeline.ParseError().empty()) << pipeline.ParseError();
    ASSERT_TRUE(pipeline.PlayToEnd()) << pipeline.Error;
    // Has to stop here on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(pipeline.Video.size(), movie.Starts.size());
    // Encoded samples come in decoding order.
    std::vector<GstClockTime> times;
    for (const SinkBuffer& buffer : pipeline.Video)
        times.push_back(buffer.Pts);
    // With reordered pictures the presentation times arrive out of order, for example 0, 3, 1, 2,
    // while movie.Starts is in showing order.
    std::sort(times.begin(), times.end());
    for (size_t i = 0; i < movie.Starts.size(); ++i) {
        // Containers round times to their own time base, hence a millisecond of slack. The values
        // are unsigned, so they are compared as doubles to keep a small negative difference from
        // wrapping round.
        EXPECT_NEAR(double(times[i]), double(movie.Starts[i]), double(GST_MSECOND)) << "picture " << i;
        // Zero means encoded samples, whose sizes vary from picture to picture; decoded ones all
        // have the same size.
        if (pictureBytes != 0) {
            EXPECT_EQ(pipeline.Video[i].Bytes.size(), pictureBytes) << "picture " << i;
        }
    }
    EXPECT_FALSE(pipeline.Audio.empty());
    gint64 duration = 0;
    // Asked while the pipeline is still up: it goes to NULL when `pipeline` is destroyed.
    ASSERT_TRUE(gst_element_query_duration(pipeline.Get(), GST_FORMAT_TIME, &duration));
    EXPECT_NEAR(double(duration), double(movie.End), double(kTick));
}

// Zero lifts each of the queue's limits. The demuxer feeds both branches from one thread, so a
// full queue on one side would block it while the other sink still waits for its first buffer, and
// the pipeline would stand still.
std::string Queue() { return " ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0"; }

}  // namespace

TEST(WebExport, WebMEnlargedReadsBackWithEveryPictureAtItsTime)
{
    TempFile out({}, "demo.webm");
    const ToolRun run = RunTool("export " + Quoted(kDemo) + " " + Quoted(out.Path()) + " --scale 2 --quality 5000");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const MovieTimes movie = TimesOf(kDemo);
    // Luma at twice the width and height, plus two chroma planes of a quarter of that each, makes
    // 3/2. A 320 x 200 movie would give 640 * 400 * 3 / 2 = 384000 bytes. GStreamer pads I420 rows
    // to 4 bytes, so the formula holds when the doubled width is a multiple of 8.
    const size_t i420 = size_t(movie.Width) * 2 * movie.Height * 2 * 3 / 2;
    // The demuxer is named d so that both of its pads can be linked in one description. sync=false
    // takes buffers as fast as they are decoded instead of at playing speed.
    ExpectReadBack("filesrc location=\"" + out.Path() + "\" ! matroskademux name=d d.video_0" + Queue()
                       + " ! vp9dec ! video/x-raw,format=I420 ! appsink name=video sync=false d.audio_0" + Queue()
                       + " ! vorbisdec ! appsink name=audio sync=false",
                   movie, i420);
}

TEST(WebExport, Mp4ReadsBackWithEveryPictureAtItsTime)
{
    TempFile out({}, "demo.MP4");  // the extension in any case
    const ToolRun run = RunTool("export " + Quoted(kDemo) + " " + Quoted(out.Path()));
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // The good plugins have no H.264 decoder: the samples are counted and timed.
    ExpectReadBack("filesrc location=\"" + out.Path() + "\" ! qtdemux name=d d.video_0" + Queue()
                       + " ! appsink name=video sync=false d.audio_0" + Queue()
                       + " ! opusdec ! appsink name=audio sync=false",
                   TimesOf(kDemo), 0);
}

TEST(WebExport, FormatOptionOverridesTheExtensionAndFailuresLeaveNothing)
{
    TempFile dir({}, "x");
    // The temporary file serves for its folder here; the exports go beside it.
    const std::string folder = std::filesystem::path(dir.Path()).parent_path().string();
    const std::string gif = folder + "/movie.bin";
    ToolRun run = RunTool("export " + Quoted(kDemo) + " " + Quoted(gif) + " --format gif");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // The name ends in .bin, so the GIF signature can come from --format alone.
    EXPECT_EQ(Slurp(gif).substr(0, 6), "GIF89a");

    run = RunTool("export " + Quoted(kDemo) + " " + Quoted(folder + "/a.webm") + " --format mkv");
    // Exit 1 stands for a command line that is refused, as with the unknown format here and the
    // scale of 9 below; exit 2, further down, for an export that was started and failed.
    EXPECT_EQ(run.Exit, 1);
    EXPECT_NE(run.Err.find("unknown format 'mkv'"), std::string::npos) << run.Err;
    run = RunTool("export " + Quoted(kDemo) + " " + Quoted(folder + "/a.webm") + " --scale 9");
    EXPECT_EQ(run.Exit, 1);
    // Checked once for both refusals, since they name the same target.
    EXPECT_FALSE(std::filesystem::exists(folder + "/a.webm"));

    // An existing target stays as it was when the export fails.
    const TempFile bad(VidBytes::Header(1, 4, 4).Bytes, "bad.vid");
    const std::string kept = folder + "/kept.webm";
    // The unnamed stream closes at the end of the statement, so "old" is on disk before the tool
    // runs.
    std::ofstream(kept) << "old";
    run = RunTool("export " + Quoted(bad.Path()) + " " + Quoted(kept));
    // The movie is a header with no frame after it, so the export fails on its contents and not on
    // the command line.
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(Slurp(kept), "old");
    // Looks for leftovers of the failed export beside the target. kept.webm itself passes, as its
    // name has no dot before "kept".
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".kept"), std::string::npos) << entry.path();
}

TEST(WebExport, BatchExportTakesTheFormat)
{
    TempFile dir({}, "x");
    const std::string folder = std::filesystem::path(dir.Path()).parent_path().string();
    const ToolRun run = RunTool("export " + Quoted(kDemo) + " --to " + Quoted(folder) + " --format gif");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // With --to the output is named after the movie: demo.vid becomes demo.gif in the folder.
    EXPECT_EQ(Slurp(folder + "/demo.gif").substr(0, 6), "GIF89a");
}

TEST(WebExport, AnOddSizedMovieWithoutSoundToMp4)
{
    // 4:2:0 needs an even size; a movie without sound gets no sound stream.
    VidBytes v = VidBytes::Header(3, 7, 5);
    // The first frame is a single run over the whole picture: 35 = 7 * 5 pixels of colour 10.
    v.GreyPalette().Frame(3, 6, {0x80 + 35, 10}).Frame(1, 6, {0x83, 2, 20, 21, 0}).Frame(1, 12, {0x90, 1, 99, 0});
    const TempFile movie(v.Bytes, "odd.vid");
    TempFile out({}, "odd.mp4");
    // 7 x 5 at scale 3 is 21 x 15, so both sides are still odd when they reach the encoder's size
    // rule.
    const ToolRun run = RunTool("export " + Quoted(movie.Path()) + " " + Quoted(out.Path()) + " --scale 3");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    CTestPipeline pipeline("filesrc location=\"" + out.Path() + "\" ! qtdemux name=d d.video_0" + Queue()
                           + " ! appsink name=video sync=false");
    ASSERT_TRUE(pipeline.PlayToEnd()) << pipeline.Error;
    EXPECT_EQ(pipeline.Video.size(), 3u);
}

TEST(WebExport, PicturesUnder16PixelsASideAreFilledOutWithBlack)
{
    // The muxers refuse smaller pictures: a 7 x 5 movie at its own size
    // becomes 16 x 16 in both formats.
    VidBytes v = VidBytes::Header(3, 7, 5);
    v.GreyPalette().Frame(3, 6, {0x80 + 35, 10}).Frame(1, 6, {0x83, 2, 20, 21, 0}).Frame(1, 12, {0x90, 1, 99, 0});
    const TempFile movie(v.Bytes, "small.vid");
    // The size is checked by the caps in Reader: if the stream is not 16 x 16 the caps filter
    // can't be negotiated, and PlayToEnd returns false with an error.
    const struct
    {
        const char* Name;
        const char* Reader;
    } cases[] = {
        {"small.webm", " ! matroskademux ! vp9dec ! video/x-raw,format=I420,width=16,height=16"},
        {"small.mp4", " ! qtdemux ! video/x-h264,width=16,height=16"},
    };
    for (const auto& c : cases) {
        TempFile out({}, c.Name);
        const ToolRun run = RunTool("export " + Quoted(movie.Path()) + " " + Quoted(out.Path()));
        ASSERT_EQ(run.Exit, 0) << c.Name << run.Err;
        CTestPipeline pipeline("filesrc location=\"" + out.Path() + "\"" + c.Reader
                               + " ! appsink name=video sync=false");
        ASSERT_TRUE(pipeline.PlayToEnd()) << c.Name << pipeline.Error;
        EXPECT_EQ(pipeline.Video.size(), 3u) << c.Name;
    }
}

TEST(WebExport, AMissingEncoderIsNamedWithItsPackage)
{
    // GStreamer with every plugin of the system's but the encoder's: a fresh
    // registry of a folder of links.
    gst_init(nullptr, nullptr);
    TempFile dir({}, "x");
    const std::string folder = std::filesystem::path(dir.Path()).parent_path().string();
    const struct
    {
        // The plugin's name in the registry, not the element's: x264 holds x264enc, and vpx holds
        // vp9enc.
        const char* Plugin;
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"x264", "/a.mp4", "This export needs GStreamer's x264enc element: install gstreamer1.0-plugins-ugly.\n"},
        {"vpx", "/a.webm", "This export needs GStreamer's vp9enc element: install gstreamer1.0-plugins-good.\n"},
    };
    for (const auto& c : cases) {
        GstPlugin* missing = gst_registry_find_plugin(gst_registry_get(), c.Plugin);
        // The encoder has to be installed for this test, since its file is what gets left out.
        ASSERT_NE(missing, nullptr) << c.Plugin;
        // The path is copied before the unref, because the returned string belongs to the plugin.
        const std::filesystem::path file = gst_plugin_get_filename(missing);
        gst_object_unref(missing);
        const std::string plugins = folder + "/without-" + c.Plugin;
        std::filesystem::create_directory(plugins);
        // Links each .so file of the plugin's own folder except the encoder's, so the other
        // elements the export needs can still be found.
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            if (entry.path() != file && entry.path().extension() == ".so")
                std::filesystem::create_symlink(entry.path(), plugins / entry.path().filename());
        const std::string out = folder + c.Name;
        // A registry file of its own keeps the tool from reading a cache that still lists the
        // encoder. The system path is replaced by the folder of links, and the extra plugin path
        // is emptied so that it can't bring the encoder back.
        const ToolRun run = RunTool("export " + Quoted(kDemo) + " " + Quoted(out),
                                    "GST_REGISTRY=" + Quoted(plugins + ".bin")
                                        + " GST_PLUGIN_SYSTEM_PATH=" + Quoted(plugins) + " GST_PLUGIN_PATH= ");
        EXPECT_EQ(run.Exit, 2) << c.Name;
        // The whole of standard error is compared, so any further line would fail the test.
        EXPECT_EQ(run.Err, "Could not write \"" + out + "\": " + c.Expected) << c.Name;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.Name;
    }
}

TEST(WebExport, PicturesPastTheEncodersLargestAreRefusedByName)
{
    // VP9 and H.264 as GStreamer encodes them take at most 16384 pixels a
    // side: 16384 is the largest --scale 8 of a 2048-pixel side.
    struct Case
    {
        uint16_t Width;
        uint16_t Height;
        const char* Refused;  // the picture's size in the refusal; null when taken
    };
    // 2049 * 8 = 16392 is just past the limit, once as the width and once as the height. The short
    // side, 2 * 8 = 16, already meets the least size, so it shows up unchanged in the message.
    const Case cases[] = {{2048, 2, nullptr}, {2049, 2, "16392 x 16"}, {2, 2049, "16 x 16392"}};
    for (const Case& c : cases) {
        VidBytes v = VidBytes::Header(1, c.Width, c.Height);
        std::vector<uint8_t> runs;
        // Covers the picture with runs of colour 10, at most 127 pixels long: 0x80 + 127 = 0xFF is
        // the most that fits the byte. For 2048 x 2 = 4096 pixels that makes 32 runs of 127 and
        // one of 32. The step subtracts what was written, so the unsigned count lands on 0
        // exactly.
        for (uint32_t left = uint32_t(c.Width) * c.Height; left > 0; left -= std::min<uint32_t>(left, 127))
            runs.insert(runs.end(), {uint8_t(0x80 + std::min<uint32_t>(left, 127)), 10});
        v.GreyPalette().U8(3).U16(6).Raw(runs);
        const TempFile movie(v.Bytes, "large.vid");
        for (const char* name : {"large.webm", "large.mp4"}) {
            SCOPED_TRACE(std::string(name) + " of " + std::to_string(c.Width) + " x " + std::to_string(c.Height));
            TempFile out({}, name);
            const ToolRun run = RunTool("export " + Quoted(movie.Path()) + " " + Quoted(out.Path()) + " --scale 8");
            // For the size that is taken, success is enough; the file isn't read back.
            if (c.Refused == nullptr) {
                EXPECT_EQ(run.Exit, 0) << run.Err;
                continue;
            }
            EXPECT_EQ(run.Exit, 2);
            EXPECT_EQ(run.Err,
                      "Could not write \"" + out.Path() + "\": A picture of " + c.Refused + " is larger than "
                          + (std::string(name) == "large.webm" ? "VP9" : "H.264")
                          + " takes (16384 pixels a side); choose a smaller --scale.\n");
        }
    }
}
