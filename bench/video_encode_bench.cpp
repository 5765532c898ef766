// Figures of encode on a test video made here from GStreamer's own sources:
// three scenes of 40 frames at 320 x 200 and 30 per second (a sweep of all
// colours with a ball moving over it; colour bars with a moving ball and a
// patch of snow; a natural-looking gradient under a veil of noise), 256
// colours. Beside our scene palettes: MagickCore quantising every frame on
// its own (Floyd-Steinberg), which flickers. Counters: mean PSNR of the shown
// pictures against the source, bytes per frame, palette blocks; and frames
// per second from a WebM of the same scenes, the whole way (sound pass,
// decoding, scaling, palettes, coding), at 320 x 200 and from 640 x 400. For one core: taskset -c 2 bench_video_encode_bench.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "encode/fit_picture.h"
#include "encode/frame_times.h"
#include "encode/magick.h"
#include "encode/movie_encoder.h"
#include "encode/video_source.h"

namespace {

// Pictures and Ticks run side by side: entry i of both belongs to the same frame, and the
// benchmarks index them together. Folder is kept because BM_FromWebm opens the WebM files made
// there.
struct TestVideo
{
    std::string Folder;
    std::vector<RgbPicture> Pictures;  // decoded from the lossless AVI
    // The length of each picture, in the ticks that AddPicture and AddFrame take.
    std::vector<uint16_t> Ticks;
};

// Built on the first call and shared by all benchmarks, so gst-launch runs once per process. The
// benchmarks call it before their loops, which keeps the making and decoding of the video out of
// the measured time.
const TestVideo& Video()
{
    static const TestVideo video = [] {
        LimitMagickThreads(1);
        TestVideo v;
        // The process id in the name keeps two runs at the same time from writing over each
        // other's files.
        v.Folder = (std::filesystem::temp_directory_path() / ("quenlo-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(v.Folder);
        const std::string c = "video/x-raw,width=320,height=200,framerate=30/1";
        // AYUV carries an alpha channel: with background-color=0 all but the ball is transparent,
        // and the compositor lets the pattern beneath show through.
        const std::string a = "video/x-raw,format=AYUV,width=320,height=200,framerate=30/1";
        // Three compositors each make a scene, and concat k plays them one after the other: 3 x 40
        // = 120 frames, 4 seconds. Tee t then feeds three branches, each behind its own queue so
        // that one doesn't hold up the others: PNG pictures in an AVI, which lose nothing, a WebM
        // at 320 x 200 and one at 640 x 400. The tone goes to muxer m alone, so only the smaller
        // WebM has sound: 172 x 1024 samples at 44100 Hz are 3.99 seconds, about the length of the
        // pictures.
        const std::string command = "gst-launch-1.0 -q concat name=k ! videoconvert ! tee name=t"
                                    " ! queue ! videoconvert ! pngenc ! avimux ! filesink location="
            + v.Folder
            + "/scenes.avi"
              " t. ! queue ! videoconvert ! vp8enc deadline=1 target-bitrate=2000000 ! webmmux name=m ! filesink "
              "location="
            + v.Folder
            + "/scenes.webm"
              " t. ! queue ! videoscale ! video/x-raw,width=640,height=400 ! videoconvert"
              " ! vp8enc deadline=1 target-bitrate=4000000 ! webmmux ! filesink location="
            + v.Folder
            + "/scenes-640.webm"
              " compositor name=c1 background=black ! "
            + c
            + " ! k."
              " videotestsrc num-buffers=40 pattern=colors ! "
            + c
            + " ! c1.sink_0"
              " videotestsrc num-buffers=40 pattern=ball background-color=0 ! "
            + a
            + " ! c1.sink_1"
              " compositor name=c2 background=black ! "
            + c
            + " ! k."
              " videotestsrc num-buffers=40 pattern=smpte ! "
            + c
            + " ! c2.sink_0"
              " videotestsrc num-buffers=40 pattern=ball background-color=0 foreground-color=0xffff8000 ! "
            + a
            + " ! c2.sink_1"
              " compositor name=c3 background=black sink_1::alpha=0.06 ! "
            + c
            + " ! k."
              " videotestsrc num-buffers=40 pattern=gradient foreground-color=0xff2060c0 background-color=0xfff0c080 ! "
            + c + " ! c3.sink_0 videotestsrc num-buffers=40 pattern=snow ! " + a
            + " ! c3.sink_1"
              " audiotestsrc num-buffers=172 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! audioconvert"
              " ! vorbisenc ! m.";
        // The call returns when gst-launch has ended, so the files are closed before they are read
        // below. A failure is printed and doesn't end the program.
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not make the test video: %s\n", command.c_str());
        CVideoSource source;
        std::string error;
        VideoFrame frame;
        uint64_t tick = 0;
        if (source.Open(v.Folder + "/scenes.avi", true, error)) {
            while (source.Next(frame, error)) {
                v.Pictures.push_back(frame.Picture);
                const uint64_t next = TickAt(frame.Time + frame.Duration);
                // A length is the difference of two rounded end times, not a rounded duration, so
                // rounding errors don't add up over the video. Ends at ticks 2, 4 and 7 give
                // lengths 2, 2 and 3, which still sum to 7.
                v.Ticks.push_back(uint16_t(next - tick));
                tick = next;
            }
        }
        if (!error.empty())
            std::fprintf(stderr, "%s\n", error.c_str());
        return v;
    }();
    return video;
}

void Report(benchmark::State& state, double psnr, uint64_t bytes, uint32_t frames, uint32_t palettes)
{
    state.counters["psnr_dB"] = psnr;
    // Without frames the figure is 0 instead of a division by zero.
    state.counters["bytes_per_frame"] = frames == 0 ? 0.0 : double(bytes) / frames;
    state.counters["palette_blocks"] = palettes;
}

void BM_ScenePalettes(benchmark::State& state, PaletteMode mode, EncodeDither dither)
{
    const TestVideo& video = Video();
    for (auto _ : state) {
        // The writer is declared before the encoder that codes into it, and so outlives it.
        CVidWriter writer(0, {});
        CMovieEncoder encoder(writer, 0, {256, dither, mode});
        for (size_t i = 0; i < video.Pictures.size(); ++i)
            encoder.AddPicture(video.Pictures[i], video.Ticks[i]);
        // Flush must come before Finish, so that whatever the encoder still holds reaches the
        // writer before the file is put together and the figures are read.
        encoder.Flush();
        std::vector<uint8_t> file;
        writer.Finish(false, file);
        Report(state, encoder.MeanPsnr(), file.size(), encoder.Frames(), writer.Stats().PaletteBlocks);
    }
}
// One iteration is one coding of the whole video, so the time shown is for all its pictures and
// the counters come from that single pass.
BENCHMARK_CAPTURE(BM_ScenePalettes, scene_diffusion, PaletteMode::Scene, EncodeDither::Diffusion)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ScenePalettes, scene_ordered, PaletteMode::Scene, EncodeDither::Ordered)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ScenePalettes, scene_none, PaletteMode::Scene, EncodeDither::None)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ScenePalettes, frame_diffusion, PaletteMode::Frame, EncodeDither::Diffusion)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ScenePalettes, movie_diffusion, PaletteMode::Movie, EncodeDither::Diffusion)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The peer: MagickCore quantises each frame on its own, dithering by
// Floyd-Steinberg; our writer codes the frames.
void BM_MagickEveryFrame(benchmark::State& state, DitherMethod method)
{
    const TestVideo& video = Video();
    for (auto _ : state) {
        CVidWriter writer(0, {});
        double psnrSum = 0;
        // One exception object serves all frames and is destroyed after the last; the image and
        // the settings belong to one frame and are destroyed at its end.
        ExceptionInfo* exception = AcquireExceptionInfo();
        for (size_t i = 0; i < video.Pictures.size(); ++i) {
            const RgbPicture& source = video.Pictures[i];
            Image* image = MagickImageFromRgb(source.Pixels.data(), source.Width, source.Height);
            QuantizeInfo* settings = AcquireQuantizeInfo(nullptr);
            // At most 256 colours, so that an index fits the one byte a pixel has in VidPicture.
            settings->number_colors = 256;
            SetQuantizeDither(settings, method);
            MagickQuantize(settings, image);
            VidPicture picture {
                source.Width, source.Height, std::vector<uint8_t>(size_t(source.Width) * source.Height), {}};
            // The colour map is copied in its own order, so the indexes read below point at the
            // same colours in the palette. It may hold fewer than 256 entries.
            for (size_t c = 0; c < image->colors; ++c)
                picture.Palette.push_back({MagickChannelByte(image->colormap[c].red),
                                           MagickChannelByte(image->colormap[c].green),
                                           MagickChannelByte(image->colormap[c].blue)});
            // The squared error of one frame needs 64 bits: at 320 x 200 it can reach 192000 x 255
            // x 255, about 12.5 thousand million.
            uint64_t error = 0;
            std::vector<uint8_t> indexes(source.Width);
            for (uint32_t y = 0; y < source.Height; ++y) {
                MagickRowIndexes(image, y, indexes.data(), exception);
                for (uint32_t x = 0; x < source.Width; ++x) {
                    const size_t p = size_t(y) * source.Width + x;
                    picture.Pixels[p] = indexes[x];
                    const VidColor& c = picture.Palette[indexes[x]];
                    // The source is compared with the colour as shown, through VidShown, not with
                    // the palette entry itself.
                    const int d[3] = {source.Pixels[p * 3] - VidShown(c.Red),
                                      source.Pixels[p * 3 + 1] - VidShown(c.Green),
                                      source.Pixels[p * 3 + 2] - VidShown(c.Blue)};
                    error += uint64_t(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                }
            }
            // Pixels.size() counts three samples per pixel, matching the three squares added for
            // each.
            psnrSum += PsnrOf(error, source.Pixels.size());
            writer.AddFrame(picture, video.Ticks[i]);
            DestroyQuantizeInfo(settings);
            DestroyImage(image);
        }
        DestroyExceptionInfo(exception);
        std::vector<uint8_t> file;
        writer.Finish(false, file);
        const uint32_t frames = uint32_t(video.Pictures.size());
        // The mean is taken over the decibels of the frames, not over their errors: frames of 35
        // and 45 dB give 40.
        Report(state, frames == 0 ? 0.0 : psnrSum / frames, file.size(), frames, writer.Stats().PaletteBlocks);
    }
}
BENCHMARK_CAPTURE(BM_MagickEveryFrame, floyd_steinberg, FloydSteinbergDitherMethod)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_MagickEveryFrame, no_dither, NoDitherMethod)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole way from the WebM, as quenlo-tool encode goes: the sound first,
// then the pictures (scaled when asked), palettes, coding.
void BM_FromWebm(benchmark::State& state, const char* name, uint32_t width, uint32_t height)
{
    const std::string path = Video().Folder + "/" + name;
    // Counted over all iterations, because the rate below is taken over the whole measured time.
    uint64_t frames = 0;
    for (auto _ : state) {
        std::vector<uint8_t> sound;
        std::string error;
        // The sound is read first because the writer takes it when it is constructed.
        ReadVideoSound(path, sound, error);
        CVidWriter writer(0, std::move(sound));
        CMovieEncoder encoder(writer, 0, {});
        CVideoSource source;
        source.Open(path, true, error);
        VideoFrame frame;
        RgbPicture fitted;
        while (source.Next(frame, error)) {
            FitPicture(frame.Picture, width, height, fitted, error);
            // The picture is moved out to spare a copy; FitPicture sets its size and pixels anew
            // for the next frame. Each picture gets a fixed 2 ticks, whatever its own duration.
            encoder.AddPicture(std::move(fitted), 2);
            ++frames;
        }
        encoder.Flush();
        std::vector<uint8_t> file;
        writer.Finish(false, file);
        if (!error.empty())
            state.SkipWithError(error.c_str());
    }
    // kIsRate divides the count by the measured time: 1200 frames in 2.4 seconds give 500.
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
// Real time is measured because GStreamer decodes in threads of its own, whose work the main
// thread's CPU time would leave out. The loop repeats until about 2 seconds are filled.
BENCHMARK_CAPTURE(BM_FromWebm, at_320x200, "scenes.webm", 320, 200)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_FromWebm, from_640x400_scaled_to_320x200, "scenes-640.webm", 320, 200)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

}  // namespace
