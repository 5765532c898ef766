// Seeks through quenlodemux (flushing, accurate, paused; each timed until
// the new picture has reached the sink) in a 10,000-frame 320 x 200 movie
// whose every pixel changes every frame, beside the replay from the first
// frame that a seek would cost without checkpoints.
#include <benchmark/benchmark.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_movie_file.h"
#include "gst/gst_quenlo.h"
#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/movie.h"
#include "vid/vid_writer.h"

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint32_t kFrames = 10000;

// Horizontal bands, all of whose pixels change each frame; a new palette
// every 100 frames. Each frame shows for one tick.
const std::string& MoviePath()
{
    static const std::string path = [] {
        CVidWriter writer(0, {});
        VidPicture picture {kWidth, kHeight, std::vector<uint8_t>(kWidth * kHeight), {}};
        for (uint32_t f = 0; f < kFrames; ++f) {
            if (f % 100 == 0) {
                picture.Palette.resize(256);
                for (uint32_t i = 0; i < 256; ++i)
                    picture.Palette[i] = {uint8_t(i + f), uint8_t(i * 3), uint8_t(255 - i)};
            }
            for (uint32_t y = 0; y < kHeight; ++y)
                std::fill_n(&picture.Pixels[y * kWidth], kWidth, uint8_t(y / 8 + f));
            if (!writer.AddFrame(picture, 1).Ok())
                return std::string();
        }
        return SaveBenchMovie(writer, "gst-seek");
    }();
    return path;
}

GstClockTime FrameTime(uint32_t index)
{
    return gst_util_uint64_scale(uint64_t(index) * kSamplesPerTick, GST_SECOND, kSamplesPerSecond);
}

bool WaitForPreroll(GstElement* pipeline)
{
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
    const bool done = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE;
    if (message != nullptr)
        gst_message_unref(message);
    gst_object_unref(bus);
    return done;
}

// A paused pipeline on the movie; null with the benchmark's error set.
GstElement* PausedPipeline(benchmark::State& state)
{
    gst_init(nullptr, nullptr);
    gst_quenlo_register_static();
    if (MoviePath().empty()) {
        state.SkipWithError("the movie could not be written");
        return nullptr;
    }
    const std::string description =
        "filesrc location=\"" + MoviePath() + "\" ! quenlodemux ! appsink name=video sync=false max-buffers=1";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (!WaitForPreroll(pipeline)) {
        state.SkipWithError("the pipeline did not preroll");
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

bool SeekTo(GstElement* pipeline, uint32_t frame)
{
    return gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                   GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), gint64(FrameTime(frame)))
        && WaitForPreroll(pipeline);
}

// A seek anywhere: random frames, once the checkpoints exist (a first
// replay to the end has taken them).
void BM_DemuxerSeekAnywhere(benchmark::State& state)
{
    GstElement* pipeline = PausedPipeline(state);
    if (pipeline == nullptr)
        return;
    SeekTo(pipeline, kFrames - 1);
    std::mt19937 random(15);
    std::uniform_int_distribution<uint32_t> frames(0, kFrames - 1);
    for (auto _ : state) {
        if (!SeekTo(pipeline, frames(random))) {
            state.SkipWithError("a seek failed");
            break;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
BENCHMARK(BM_DemuxerSeekAnywhere)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the start to frame N and back, the way there timed: far seeks from a
// checkpoint, after the first pass.
void BM_DemuxerSeekFromStartTo(benchmark::State& state)
{
    GstElement* pipeline = PausedPipeline(state);
    if (pipeline == nullptr)
        return;
    const auto target = uint32_t(state.range(0));
    SeekTo(pipeline, kFrames - 1);
    for (auto _ : state) {
        state.PauseTiming();
        SeekTo(pipeline, 0);
        state.ResumeTiming();
        if (!SeekTo(pipeline, target)) {
            state.SkipWithError("a seek failed");
            break;
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
BENCHMARK(BM_DemuxerSeekFromStartTo)->Arg(1000)->Arg(5000)->Arg(9999)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first seek after opening: no checkpoint exists yet, so it replays
// from the first frame and takes them on the way.
void BM_DemuxerFirstSeekTo(benchmark::State& state)
{
    const auto target = uint32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        GstElement* pipeline = PausedPipeline(state);
        state.ResumeTiming();
        if (pipeline == nullptr)
            break;
        const bool sought = SeekTo(pipeline, target);
        state.PauseTiming();
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        state.ResumeTiming();
        if (!sought) {
            state.SkipWithError("a seek failed");
            break;
        }
    }
}
BENCHMARK(BM_DemuxerFirstSeekTo)->Arg(9999)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: a replay from the first frame to frame N, in the same run, on a
// fresh picture (what each seek cost without checkpoints, before the 24-bit
// conversion and the pipeline).
void BM_ReplayFromFirstFrameTo(benchmark::State& state)
{
    CVidMovie movie;
    if (MoviePath().empty() || movie.Load(MoviePath().c_str()).Status != VidLoadStatus::Ok) {
        state.SkipWithError("the movie could not be loaded");
        return;
    }
    const auto target = uint32_t(state.range(0));
    CPictureSurface surface(kWidth, kHeight);
    for (auto _ : state) {
        surface.Create(kWidth, kHeight);
        for (uint32_t i = 0; i <= target; ++i)
            DecodeEntry(movie.Frames()[i], surface);
        benchmark::DoNotOptimize(surface.Bits());
    }
}
BENCHMARK(BM_ReplayFromFirstFrameTo)->Arg(1000)->Arg(5000)->Arg(9999)->Unit(benchmark::kMillisecond);

}  // namespace
