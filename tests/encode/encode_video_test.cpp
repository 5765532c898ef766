// quenlo-tool encode with videos: made here by GStreamer's own sources and
// encoders, read back by our reader, compared with the pictures they came from.
#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "encode/video_source.h"
#include "playback/picture_surface.h"
#include "tests/support/export_support.h"
#include "tests/support/tool_run.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

constexpr int kFrames = 45;  // 1.5 s at 30 per second
constexpr int kWidth = 320, kHeight = 200;
// Mean PSNR floors against the lossless pictures, for this hard scene of all
// colours, in dB: from the lossless AVI; and from the WebM, at most this much
// below what its VP8 with the quarter-size colour planes keeps by itself
// (22.5 dB with libvpx 1.12, where ours keeps 20.4; 19.8 dB with 1.15,
// where ours keeps 18.8).
constexpr double kPsnrFloor = 24.0;
constexpr double kWebmLossCeiling = 2.5;

// The test videos, made once: a sweep of all colours with a ball moving
// over it, with 1.5 s of a 441 Hz tone in stereo: as PNG pictures, as an
// AVI of PNG pictures and PCM sound, and as a WebM (VP8 and Vorbis).
class EncodeVideo : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = std::make_unique<TempFile>(std::vector<uint8_t> {}, "x");
        const std::string dir = std::filesystem::path(s_dir->Path()).parent_path().string();
        const std::string caps = "video/x-raw,width=320,height=200,framerate=30/1";
        const std::string command = "gst-launch-1.0 -q compositor name=c background=black ! " + caps
            + " ! tee name=t ! queue ! videoconvert ! pngenc ! multifilesink location=" + dir + "/f%03d.png"
            + " t. ! queue ! videoconvert ! pngenc ! avimux name=v ! filesink location=" + dir + "/still.avi"
            + " t. ! queue ! videoconvert ! vp8enc deadline=1 target-bitrate=4000000 ! webmmux name=m ! filesink "
              "location="
            + dir + "/clip.webm videotestsrc num-buffers=45 pattern=colors ! " + caps
            + " ! c.sink_0 videotestsrc num-buffers=45 pattern=ball background-color=0 ! "
              "video/x-raw,format=AYUV,width=320,height=200,framerate=30/1 ! c.sink_1"
              " audiotestsrc num-buffers=150 samplesperbuffer=441 freq=441 volume=0.5"
              " ! audio/x-raw,rate=44100,channels=2 ! tee name=a ! queue ! audioconvert ! vorbisenc ! m."
              " a. ! queue ! audioconvert ! audio/x-raw,format=S16LE ! v.";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        s_folder = dir;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static std::string In(const std::string& name) { return s_folder + "/" + name; }

    // The lossless picture `i` (from 0), RGB; or with `prefix` "w", the
    // WebM's own picture as GStreamer decodes it.
    static std::vector<uint8_t> Source(int i, const char* prefix = "f")
    {
        char name[32];
        std::snprintf(name, sizeof name, "%s%03d.png", prefix, i);
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        std::vector<uint8_t> rgb;
        if (png_image_begin_read_from_file(&image, In(name).c_str()) != 0) {
            image.format = PNG_FORMAT_RGB;
            rgb.resize(PNG_IMAGE_SIZE(image));
            png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr);
        }
        return rgb;
    }

    static inline std::unique_ptr<TempFile> s_dir;
    static inline std::string s_folder;
};

// The movie's pictures as a reader shows them, RGB, and their indexes.
struct Shown
{
    std::vector<std::vector<uint8_t>> Rgb;
    std::vector<std::vector<uint8_t>> Indexes;
};

Shown Decode(const CVidMovie& movie)
{
    Shown shown;
    const uint32_t width = movie.File().Width(), height = movie.File().Height();
    CPictureSurface surface(width, height);
    surface.Create(width, height);
    for (uint32_t f = 0; f < movie.Frames().Count; ++f) {
        DecodeEntry(movie.Frames()[f], surface);
        std::vector<uint8_t> rgb, indexes;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t index = surface.Bits()[y * surface.Stride() + x];
                const RGBQUAD& c = surface.ColorTable()[index];
                rgb.insert(rgb.end(), {c.rgbRed, c.rgbGreen, c.rgbBlue});
                indexes.push_back(index);
            }
        }
        shown.Rgb.push_back(std::move(rgb));
        shown.Indexes.push_back(std::move(indexes));
    }
    return shown;
}

// The tone: 441 Hz crosses the middle 882 times a second.
void ExpectTone(const CByteBuffer& track)
{
    int crossings = 0;
    double power = 0;
    for (uint32_t i = 1; i < track.Length; ++i) {
        crossings += (track.Data[i - 1] < 128) != (track.Data[i] < 128);
        power += (track.Data[i] - 128.0) * (track.Data[i] - 128.0);
    }
    EXPECT_NEAR(crossings, 882.0 * track.Length / 11025, 30);
    EXPECT_GT(std::sqrt(power / track.Length), 20.0);
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    return sum == 0 ? 100.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

TEST_F(EncodeVideo, WebmComesBackTimedWithItsSound)
{
    const TempFile out({}, "clip.vid");
    const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("clip.webm")));
    ASSERT_EQ(run.Exit, 0) << run.Err;
    EXPECT_NE(run.Out.find(": 45 frames, "), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(", 1 palette block, mean PSNR "), std::string::npos) << run.Out;

    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(movie.File().Width(), kWidth);
    EXPECT_EQ(movie.File().Height(), kHeight);
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    ASSERT_EQ(frames.Count, uint32_t(kFrames));
    // Each picture within one tick of its time; the sound within one tick of its length.
    for (uint32_t i = 0; i < frames.Count; ++i)
        EXPECT_NEAR(double(frames[i].Start), i * 11025.0 / 30, 185) << i;
    // Vorbis fills its last block: up to 2048 samples at 44.1 kHz more.
    EXPECT_GE(double(movie.SoundTrack().Length), 1.5 * 11025 - 185);
    EXPECT_LE(double(movie.SoundTrack().Length), 1.5 * 11025 + 185 + 512);
    ExpectTone(movie.SoundTrack());

    const std::string decode = "gst-launch-1.0 -q filesrc location=" + In("clip.webm")
        + " ! matroskademux ! vp8dec ! videoconvert ! video/x-raw,format=RGB ! pngenc ! multifilesink location="
        + In("w%03d.png");
    ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
    const Shown shown = Decode(movie);
    double sum = 0, webmSum = 0;
    for (int i = 0; i < kFrames; ++i) {
        sum += Psnr(shown.Rgb[size_t(i)], Source(i));
        webmSum += Psnr(Source(i, "w"), Source(i));
    }
    EXPECT_GT(sum / kFrames, webmSum / kFrames - kWebmLossCeiling)
        << "the WebM by itself: " << webmSum / kFrames << " dB";
}

// From lossless pictures and PCM sound: the sound lasts as long, within a
// tick; wherever a picture is the same as the one before, so are the
// movie's indexes; one palette serves the scene.
TEST_F(EncodeVideo, StillAreasStayIdentical)
{
    const TempFile out({}, "still.vid");
    const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("still.avi")) + " --stats");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    // A JSON line per frame, then the summary.
    EXPECT_EQ(run.Out.find("{\"frame\": 1, \"start\": 0, \"ticks\": 2, \"kind\": 3, \"bytes\": "), 0u) << run.Out;
    // 44 / 30 s is 87.41 ticks: frame 45 starts on tick 87 and shows until 89 (45 / 30 s).
    EXPECT_NE(run.Out.find("\n{\"frame\": 45, \"start\": 16095, \"ticks\": 2, \"kind\": "), std::string::npos)
        << run.Out;
    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_NEAR(double(movie.SoundTrack().Length), 1.5 * 11025, 185);
    ExpectTone(movie.SoundTrack());
    const Shown shown = Decode(movie);
    ASSERT_EQ(shown.Indexes.size(), size_t(kFrames));
    std::vector<uint8_t> before = Source(0);
    double sum = Psnr(shown.Rgb[0], before);
    size_t still = 0;
    for (int i = 1; i < kFrames; ++i) {
        const std::vector<uint8_t> now = Source(i);
        for (size_t p = 0; p < size_t(kWidth * kHeight); ++p) {
            if (now[p * 3] == before[p * 3] && now[p * 3 + 1] == before[p * 3 + 1]
                && now[p * 3 + 2] == before[p * 3 + 2]) {
                ++still;
                ASSERT_EQ(shown.Indexes[size_t(i)][p], shown.Indexes[size_t(i) - 1][p])
                    << "frame " << i << " pixel " << p;
            }
        }
        sum += Psnr(shown.Rgb[size_t(i)], now);
        before = now;
    }
    EXPECT_GT(still, size_t(kFrames - 1) * kWidth * kHeight * 9 / 10);
    EXPECT_GT(sum / kFrames, kPsnrFloor);
    const CGrowArray<CBlockRef>& blocks = movie.File().Blocks();
    int palettes = 0;
    for (uint32_t b = 0; b < blocks.Count; ++b)
        palettes += blocks[b]->Kind() == uint8_t(VidBlockKind::Palette);
    EXPECT_EQ(palettes, 1);
}

TEST_F(EncodeVideo, SizeScalesWithBlackBars)
{
    const TempFile out({}, "small.vid");
    std::filesystem::remove(out.Path());
    const ToolRun run =
        RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("still.avi")) + " --size 160x120 --no-audio");
    ASSERT_EQ(run.Exit, 0) << run.Err;
    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(movie.File().Width(), 160);
    EXPECT_EQ(movie.File().Height(), 120);
    EXPECT_FALSE(movie.HasSound());
    // 320 x 200 fits as 160 x 100: ten black rows above and below.
    const Shown shown = Decode(movie);
    for (uint32_t y : {0u, 9u, 110u, 119u}) {
        for (uint32_t x = 0; x < 160; ++x)
            ASSERT_EQ(shown.Rgb[0][(y * 160 + x) * 3] | shown.Rgb[0][(y * 160 + x) * 3 + 1]
                          | shown.Rgb[0][(y * 160 + x) * 3 + 2],
                      0)
                << x << " " << y;
    }
    EXPECT_NE(shown.Rgb[0][(60 * 160 + 80) * 3] | shown.Rgb[0][(60 * 160 + 80) * 3 + 1], 0);
}

// Pixels twice as wide as high: fitted by the shape the picture shows.
TEST_F(EncodeVideo, PixelShapeIsKeptWhenScaling)
{
    ASSERT_EQ(
        std::system(("gst-launch-1.0 -q videotestsrc num-buffers=3 pattern=white"
                     " ! video/x-raw,width=160,height=100,pixel-aspect-ratio=2/1,framerate=10/1 ! vp8enc ! webmmux"
                     " ! filesink location="
                     + In("wide.webm"))
                        .c_str()),
        0);
    const TempFile out({}, "wide.vid");
    // 320 x 100 shown: the whole of 320 x 100, a band of 160 x 50 in 160 x 100.
    for (const auto& [size, width, rows] : {std::tuple {"320x100", 320u, 100u}, std::tuple {"160x100", 160u, 50u}}) {
        SCOPED_TRACE(size);
        const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("wide.webm")) + " --size " + size);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        CVidMovie movie;
        ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
        const Shown shown = Decode(movie);
        ASSERT_EQ(movie.File().Width(), width);
        const uint32_t top = (100 - rows) / 2;
        for (uint32_t y : {0u, 49u, 99u}) {
            const bool inside = y >= top && y < top + rows;
            EXPECT_EQ(shown.Rgb[0][(y * width + 0) * 3] > 128, inside) << y;
            EXPECT_EQ(shown.Rgb[0][(y * width + width - 1) * 3] > 128, inside) << y;
        }
    }
}

// Our own movies come in through our demuxer: the demo's frames on their
// very ticks, its sound byte for byte, its pictures close.
TEST_F(EncodeVideo, VidMovieComesBackOnItsTicks)
{
    const std::string demo = std::string(QUENLO_SOURCE_DIR) + "/samples/demo.vid";
    const TempFile out({}, "again.vid");
    const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(demo));
    ASSERT_EQ(run.Exit, 0) << run.Err;
    CVidMovie before, after;
    ASSERT_EQ(before.Load(demo.c_str()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(after.Load(out.CPath()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(after.Frames().Count, before.Frames().Count);
    for (uint32_t i = 0; i < before.Frames().Count; ++i) {
        EXPECT_EQ(after.Frames()[i].Start, before.Frames()[i].Start) << i;
        EXPECT_EQ(after.Frames()[i].End, before.Frames()[i].End) << i;
    }
    ASSERT_EQ(after.SoundTrack().Length, before.SoundTrack().Length);
    EXPECT_EQ(std::memcmp(after.SoundTrack().Data, before.SoundTrack().Data, before.SoundTrack().Length), 0);
    const Shown a = Decode(before), b = Decode(after);
    double sum = 0;
    for (size_t i = 0; i < a.Rgb.size(); ++i)
        sum += Psnr(a.Rgb[i], b.Rgb[i]);
    EXPECT_GT(sum / double(a.Rgb.size()), 40.0);
}

// Re-encoding a movie's own pictures keeps their indexes from frame to
// frame, so the delta codings stay what they were: within 1.15 times the
// demo's bytes, every pixel as it was.
TEST_F(EncodeVideo, VidMovieReencodedStaysCompactAndExact)
{
    const std::string demo = std::string(QUENLO_SOURCE_DIR) + "/samples/demo.vid";
    CVidMovie before;
    ASSERT_EQ(before.Load(demo.c_str()).Status, VidLoadStatus::Ok);
    const Shown a = Decode(before);
    for (const char* options : {"", " --palette frame", " --dither none"}) {
        SCOPED_TRACE(options);
        const TempFile out({}, "again.vid");
        const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(demo) + options);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        EXPECT_LE(double(std::filesystem::file_size(out.Path())), 1.15 * double(std::filesystem::file_size(demo)));
        CVidMovie after;
        ASSERT_EQ(after.Load(out.CPath()).Status, VidLoadStatus::Ok);
        const Shown b = Decode(after);
        ASSERT_EQ(b.Rgb.size(), a.Rgb.size());
        size_t differing = 0;
        for (size_t i = 0; i < a.Rgb.size(); ++i)
            differing += a.Rgb[i] != b.Rgb[i];
        EXPECT_EQ(differing, 0u);
    }
}

// WAVE files our own reader does not take go to GStreamer, which decodes them.
TEST_F(EncodeVideo, WaveFilesOfEveryKind)
{
    struct Case
    {
        const char* Name;
        const char* Caps;  // what the tone is turned into before wavenc
        const char* Encoder;  // between the caps and wavenc
    };
    const Case cases[] = {
        {"24-bit", "audio/x-raw,format=S24LE,rate=44100,channels=1", ""},
        {"32-bit float", "audio/x-raw,format=F32LE,rate=48000,channels=2", ""},
        {"6 channels", "audio/x-raw,format=S16LE,rate=22050,channels=6", ""},
        {"mu-law", "audio/x-raw,format=S16LE,rate=8000,channels=1", " ! mulawenc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string wave = In(std::string(c.Name) + ".wav");
        ASSERT_EQ(std::system(("gst-launch-1.0 -q audiotestsrc num-buffers=100 samplesperbuffer=441 freq=441 volume=0.5"
                               " ! audio/x-raw,rate=44100 ! audioconvert ! audioresample ! "
                               + std::string(c.Caps) + c.Encoder + " ! wavenc ! filesink location='" + wave + "'")
                                  .c_str()),
                  0);
        const TempFile out({}, "tone.vid");
        const ToolRun run =
            RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("f000.png")) + " --audio " + Quoted(wave));
        ASSERT_EQ(run.Exit, 0) << run.Err;
        CVidMovie movie;
        ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
        EXPECT_NEAR(double(movie.SoundTrack().Length), 11025, 185 + 512);
        ExpectTone(movie.SoundTrack());
    }
}

// --audio takes any sound GStreamer decodes, not only WAVE files.
TEST_F(EncodeVideo, SoundOfAnotherFormat)
{
    ASSERT_EQ(std::system(("gst-launch-1.0 -q audiotestsrc num-buffers=100 samplesperbuffer=441 freq=441 volume=0.5"
                           " ! audio/x-raw,rate=44100 ! audioconvert ! vorbisenc ! oggmux ! filesink location="
                           + In("tone.ogg"))
                              .c_str()),
              0);
    const TempFile out({}, "tone.vid");
    const ToolRun run =
        RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("f000.png")) + " --audio " + Quoted(In("tone.ogg")));
    ASSERT_EQ(run.Exit, 0) << run.Err;
    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_NEAR(double(movie.SoundTrack().Length), 11025, 185 + 512);
    ExpectTone(movie.SoundTrack());
    // A missing file and a file without sound are refused as sound tracks.
    std::filesystem::remove(out.Path());
    const ToolRun silent = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("f000.png")) + " --audio "
                                   + Quoted(In("still.avi")) + "x");
    EXPECT_EQ(silent.Exit, 2);
    const ToolRun pictures =
        RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("f000.png")) + " --audio " + Quoted(In("f001.png")));
    EXPECT_EQ(pictures.Exit, 2);
    EXPECT_EQ(pictures.Err, "\"" + In("f001.png") + "\" holds no sound.\n");
    EXPECT_FALSE(std::filesystem::exists(out.Path()));
}

TEST_F(EncodeVideo, BadVideosAreRefused)
{
    const std::string dir = s_folder;
    ASSERT_EQ(std::system(("gst-launch-1.0 -q audiotestsrc num-buffers=20 ! vorbisenc ! oggmux ! filesink location="
                           + dir + "/sound.ogg")
                              .c_str()),
              0);
    ASSERT_EQ(
        std::system(("gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=64,height=48 ! x264enc ! mp4mux"
                     " ! filesink location="
                     + dir + "/h264.mp4")
                        .c_str()),
        0);
    const std::vector<uint8_t> webm = [&] {
        std::vector<uint8_t> bytes;
        std::FILE* f = std::fopen(In("clip.webm").c_str(), "rb");
        for (int c; f != nullptr && (c = std::fgetc(f)) != EOF;)
            bytes.push_back(uint8_t(c));
        if (f != nullptr)
            std::fclose(f);
        return bytes;
    }();
    const TempFile cut(std::vector<uint8_t>(webm.begin(), webm.begin() + std::ptrdiff_t(webm.size() / 2)), "cut.webm");
    std::vector<uint8_t> junk(3000);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = uint8_t(i * 2654435761u >> 7);
    const TempFile noise(junk, "noise.webm");
    const std::string formats =
        "; pictures can be PNG, JPEG or BMP files, videos WebM or Matroska (VP8, VP9), Ogg (Theora), "
        "AVI (Motion JPEG, PNG, uncompressed) or .vid movies.\n";
    const std::pair<std::string, std::string> cases[] = {
        {noise.Path(), "\"" + noise.Path() + "\" can't be read: nothing installed decodes its format" + formats},
        {dir + "/h264.mp4",
         "\"" + dir
             + "/h264.mp4\" can't be read: nothing installed decodes its format (H.264 (High 4:4:4 "
               "Profile) decoder)"
             + formats},
        {dir + "/sound.ogg", "\"" + dir + "/sound.ogg\" holds no pictures.\n"},
    };
    const TempFile out({}, "bad.vid");
    std::filesystem::remove(out.Path());
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input);
        const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(input));
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Err, message);
        EXPECT_FALSE(std::filesystem::exists(out.Path()));
    }
    // Cut short: the pictures stop long before the length the file gives.
    const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(cut.Path()));
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Err.find("\"" + cut.Path() + "\" is cut short or damaged: its pictures end at "), 0u) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(out.Path()));
    // A video's frames keep their own times.
    EXPECT_EQ(RunTool("encode " + Quoted(out.Path()) + " " + Quoted(In("clip.webm")) + " --fps 12").Exit, 1);
}

// AVI and Ogg videos cut short or damaged are refused as a WebM is: their
// demuxers give the length of what they found, so the pictures that
// arrived are held against what the file itself says (an AVI's header, an
// Ogg's last page, which must end the video stream). Whole ones, and an
// AVI of our own export with its empty ticks, are taken.
TEST_F(EncodeVideo, CutOrDamagedAviAndOggAreRefused)
{
    const std::string dir = s_folder;
    const std::string pictures = "gst-launch-1.0 -q videotestsrc num-buffers=50 pattern=ball ! "
                                 "video/x-raw,width=64,height=48,framerate=25/1 ! ";
    ASSERT_EQ(std::system((pictures + "theoraenc ! oggmux ! filesink location=" + dir + "/whole.ogg").c_str()), 0);
    ASSERT_EQ(std::system((pictures + "jpegenc ! avimux ! filesink location=" + dir + "/whole.avi").c_str()), 0);
    const auto bytes = [&](const std::string& name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> ogg = bytes("whole.ogg"), avi = bytes("whole.avi");
    std::vector<uint8_t> damaged = ogg;
    for (size_t i = ogg.size() / 4; i < ogg.size() / 4 + 200; ++i)
        damaged[i] ^= 0x55;
    const TempFile cutOgg(std::vector<uint8_t>(ogg.begin(), ogg.begin() + std::ptrdiff_t(ogg.size() / 2)), "cut.ogg");
    const TempFile damagedOgg(damaged, "damaged.ogg");
    const TempFile cutAvi(std::vector<uint8_t>(avi.begin(), avi.begin() + std::ptrdiff_t(avi.size() / 2)), "cut.avi");
    const TempFile out({}, "o.vid");
    struct Case
    {
        std::string Path;
        std::string Why;  // after "is cut short or damaged: its pictures end at N s"
        bool DecoderMayRefuse = false;  // newer Theora decoders give up on the damage themselves
    };
    const Case cases[] = {
        {cutOgg.Path(), ", and the file ends without its video stream's last page.\n"},
        {damagedOgg.Path(), " of the 2.00 s it says it lasts.\n", true},
        {cutAvi.Path(), " of the 2.00 s it says it lasts.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        std::filesystem::remove(out.Path());
        const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(c.Path));
        EXPECT_EQ(run.Exit, 2);
        EXPECT_FALSE(std::filesystem::exists(out.Path()));
        const std::string refused = "\"" + c.Path + "\" is not a readable video: ";
        if (c.DecoderMayRefuse && run.Err.substr(0, refused.size()) == refused)
            continue;
        const std::string start = "\"" + c.Path + "\" is cut short or damaged: its pictures end at ";
        EXPECT_EQ(run.Err.substr(0, start.size()), start) << run.Err;
        EXPECT_TRUE(run.Err.size() > c.Why.size() && run.Err.substr(run.Err.size() - c.Why.size()) == c.Why) << run.Err;
    }
    // A movie with ticks without pictures and sound that lasts past them, exported by us.
    const TempFile movie(TestMovie(8, 6, {{1, 3000}, {40, 0}, {2, 9000}}).Bytes, "gaps.vid");
    ASSERT_EQ(RunTool("export " + Quoted(movie.Path()) + " " + Quoted(dir + "/ours.avi")).Exit, 0);
    for (const std::string& whole : {dir + "/whole.ogg", dir + "/whole.avi", dir + "/ours.avi"}) {
        SCOPED_TRACE(whole);
        std::filesystem::remove(out.Path());
        const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(whole));
        EXPECT_EQ(run.Exit, 0) << run.Err;
    }
}

// Containers cut inside their headers, and a RIFF file that is no WAVE, as
// the video and as --audio: each refused (exit 2, no file, the file named),
// none left waiting.
TEST_F(EncodeVideo, BrokenHeadersAreRefusedAndNothingWaits)
{
    const std::string ogg = s_folder + "/head.ogg";
    ASSERT_EQ(std::system(("gst-launch-1.0 -q videotestsrc num-buffers=20 ! video/x-raw,width=64,height=48 ! theoraenc"
                           " ! oggmux ! filesink location="
                           + ogg)
                              .c_str()),
              0);
    std::ifstream oggIn(ogg, std::ios::binary), aviIn(In("still.avi"), std::ios::binary);
    const std::vector<uint8_t> oggBytes {std::istreambuf_iterator<char>(oggIn), {}};
    const std::vector<uint8_t> aviBytes {std::istreambuf_iterator<char>(aviIn), {}};
    ASSERT_GT(oggBytes.size(), 4000u);
    ASSERT_GT(aviBytes.size(), 200u);
    const auto riff = [](const char* kind) {
        std::vector<uint8_t> bytes = {'R', 'I', 'F', 'F', 4, 0, 0, 0};
        bytes.insert(bytes.end(), kind, kind + 4);
        return bytes;
    };
    const TempFile fixtures[] = {
        TempFile(riff("AVI "), "header-only.avi"),
        TempFile(std::vector<uint8_t>(aviBytes.begin(), aviBytes.begin() + 200), "cut-header.avi"),
        TempFile(std::vector<uint8_t>(oggBytes.begin(), oggBytes.begin() + 58), "one-page-head.ogg"),
        TempFile(std::vector<uint8_t>(oggBytes.begin(), oggBytes.begin() + 4000), "cut.ogg"),
        TempFile(riff("RMID"), "not-wave.wav"),
    };
    const TempFile out({}, "o.vid");
    for (const TempFile& fixture : fixtures) {
        for (const std::string& arguments :
             {Quoted(fixture.Path()), Quoted(In("f000.png")) + " --audio " + Quoted(fixture.Path())}) {
            SCOPED_TRACE(arguments);
            std::filesystem::remove(out.Path());
            const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + arguments);
            EXPECT_EQ(run.Exit, 2);
            EXPECT_EQ(run.Err.rfind("\"" + fixture.Path() + "\" ", 0), 0u) << run.Err;
            EXPECT_FALSE(std::filesystem::exists(out.Path()));
        }
    }
}

// A pipeline that neither moves nor ends (a demuxer waiting for bytes that
// never come, here on a pipe kept open) is given up once nothing has moved
// for the time allowed, with the reason, by Drain and by Next.
TEST(VideoSource, AStuckPipelineIsGivenUp)
{
    const TempFile fifo({}, "stuck.avi");
    std::filesystem::remove(fifo.Path());
    ASSERT_EQ(::mkfifo(fifo.CPath(), 0600), 0);
    for (const bool pictures : {false, true}) {
        SCOPED_TRACE(pictures ? "Next" : "Drain");
        // Read and written here, so that opening it does not wait.
        const int pipe = ::open(fifo.CPath(), O_RDWR);
        ASSERT_GE(pipe, 0);
        ASSERT_EQ(::write(pipe, "RIFF\x04\0\0\0AVI ", 12), 12);
        std::string error;
        {
            CVideoSource source;
            ASSERT_TRUE(source.Open(fifo.Path(), pictures, error, UINT64_MAX, 1)) << error;
            VideoFrame frame;
            EXPECT_FALSE(pictures ? source.Next(frame, error) : source.Drain(error));
            EXPECT_EQ(error,
                      "\"" + fifo.Path()
                          + "\" is not a readable video: its decoding stopped before the end, "
                            "with nothing read or decoded in 1 s.");
            // The file source's read ends with the pipe, so the pipeline can stop.
            ::close(pipe);
        }
    }
}

// A video's pictures are held to the limits of pictures read from files:
// past 4096 x 4096 pixels they are refused, before any is converted, unless
// --size scales them down.
TEST_F(EncodeVideo, LargePicturesAreRefusedUnlessScaledDown)
{
    const std::string large = s_folder + "/large.mkv";
    ASSERT_EQ(std::system(("gst-launch-1.0 -q videotestsrc num-buffers=2 pattern=ball ! "
                           "video/x-raw,width=4200,height=4000,framerate=10/1 ! videoconvert ! jpegenc ! matroskamux"
                           " ! filesink location="
                           + large)
                              .c_str()),
              0);
    const TempFile out({}, "large.vid");
    std::filesystem::remove(out.Path());
    const ToolRun refused = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(large));
    EXPECT_EQ(refused.Exit, 2);
    EXPECT_EQ(refused.Err,
              "\"" + large
                  + "\": pictures of 4200 x 4000 pixels are too large to read here. "
                    "Pictures of up to 16777216 pixels can be read.\n");
    EXPECT_FALSE(std::filesystem::exists(out.Path()));
    const ToolRun scaled = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(large) + " --size 320x200");
    ASSERT_EQ(scaled.Exit, 0) << scaled.Err;
    CVidMovie movie;
    ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
    EXPECT_EQ(movie.File().Width(), 320);
    EXPECT_EQ(movie.Frames().Count, 2u);
}

// The limit on a video's pictures is exact: 4096 x 4096 (16777216 pixels)
// is coded at its own size; 673 x 24929, the next size up (16777217), is
// refused before any picture is converted.
TEST_F(EncodeVideo, TheLimitOnPicturesIsExact)
{
    struct Case
    {
        uint32_t Width, Height;
        int Exit;
    };
    for (const Case& c : {Case {4096, 4096, 0}, Case {673, 24929, 2}}) {
        SCOPED_TRACE(c.Width);
        const std::string video = s_folder + "/limit.mkv";
        ASSERT_EQ(std::system(("gst-launch-1.0 -q videotestsrc num-buffers=2 pattern=ball ! video/x-raw,width="
                               + std::to_string(c.Width) + ",height=" + std::to_string(c.Height)
                               + ",framerate=10/1 ! videoconvert ! jpegenc ! matroskamux ! filesink location=" + video)
                                  .c_str()),
                  0);
        const TempFile out({}, "limit.vid");
        std::filesystem::remove(out.Path());
        const ToolRun run = RunTool("encode " + Quoted(out.Path()) + " " + Quoted(video));
        EXPECT_EQ(run.Exit, c.Exit) << run.Err;
        if (c.Exit != 0) {
            EXPECT_EQ(run.Err,
                      "\"" + video
                          + "\": pictures of 673 x 24929 pixels are too large to read here. "
                            "Pictures of up to 16777216 pixels can be read.\n");
            continue;
        }
        CVidMovie movie;
        ASSERT_EQ(movie.Load(out.CPath()).Status, VidLoadStatus::Ok);
        EXPECT_EQ(movie.File().Width(), 4096);
        EXPECT_EQ(movie.File().Height(), 4096);
        EXPECT_EQ(movie.Frames().Count, 2u);
    }
}

}  // namespace
