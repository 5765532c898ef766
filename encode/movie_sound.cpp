#include "encode/movie_sound.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

#include "vid/movie.h"

namespace {

uint8_t MovieSample(float value)
{
    return uint8_t(std::clamp(std::lrint(value * 128.0f) + 128, 0L, 255L));
}

// The converter for a conversion of `work` samples (in or out, whichever
// is more): the best sinc for everyday lengths, faster ones for long sound,
// so that any input is converted within seconds. Each is far cleaner than
// the 8 bits the movie keeps.
int ConverterFor(uint64_t work)
{
    if (work <= (uint64_t(4) << 20))
        return SRC_SINC_BEST_QUALITY;
    if (work <= (uint64_t(40) << 20))
        return SRC_SINC_FASTEST;
    return SRC_LINEAR;
}

} // namespace

uint64_t MovieSoundLength(uint64_t frames, uint32_t rate)
{
    return rate == 0 ? 0 : (frames * kSamplesPerSecond + rate - 1) / rate;
}

bool CheckMovieSoundLength(uint64_t frames, uint32_t rate, const std::string& name, std::string& error)
{
    if (rate == 0) {
        error = name + " gives a sample rate of 0.";
        return false;
    }
    const uint64_t length = MovieSoundLength(frames, rate);
    if (length <= kMaxTrackBytes)
        return true;
    error = name + " would make " + std::to_string(length) + " samples of sound at 11025 Hz (about "
            + std::to_string(length / kSamplesPerSecond / 3600) + " hours), more than a .vid movie can hold ("
            + std::to_string(kMaxTrackBytes) + " samples, about 6 hours 45 minutes).";
    return false;
}

bool MonoToMovieSound(std::vector<float> mono, uint32_t rate, const std::string& name, std::vector<uint8_t>& samples,
                      std::string& error)
{
    if (!CheckMovieSoundLength(mono.size(), rate, name, error))
        return false;
    if (rate == kSamplesPerSecond || mono.empty()) {
        samples.resize(mono.size());
        std::transform(mono.begin(), mono.end(), samples.begin(), MovieSample);
        return true;
    }
    const double ratio = double(kSamplesPerSecond) / rate;
    if (src_is_valid_ratio(ratio) == 0) {
        error = name + " has a sample rate of " + std::to_string(rate) + " Hz, too far from 11025 Hz to convert.";
        return false;
    }
    const uint64_t length = MovieSoundLength(mono.size(), rate);
    int failed = 0;
    const std::unique_ptr<SRC_STATE, SRC_STATE* (*)(SRC_STATE*)> state(
        src_new(ConverterFor(std::max<uint64_t>(mono.size(), length)), 1, &failed), src_delete);
    // Converted in pieces of about a million samples out, straight into the
    // movie's 8 bits: no second copy of the whole sound in floats.
    const size_t inPiece = size_t(std::clamp(double(1 << 20) / ratio, 1.0, double(1 << 20)));
    std::vector<float> out(size_t(std::ceil(double(inPiece) * ratio)) + 64);
    samples.clear();
    samples.reserve(size_t(length) + 64);
    size_t at = 0;
    while (state && failed == 0) {
        SRC_DATA convert {};
        const size_t take = std::min(inPiece, mono.size() - at);
        convert.data_in = mono.data() + at;
        convert.input_frames = long(take);
        convert.data_out = out.data();
        convert.output_frames = long(out.size());
        convert.src_ratio = ratio;
        convert.end_of_input = at + take == mono.size() ? 1 : 0;
        failed = src_process(state.get(), &convert);
        if (failed != 0)
            break;
        at += size_t(convert.input_frames_used);
        std::transform(out.begin(), out.begin() + convert.output_frames_gen, std::back_inserter(samples), MovieSample);
        if (convert.end_of_input != 0 && convert.input_frames_used == 0 && convert.output_frames_gen == 0)
            break;
    }
    if (!state || failed != 0) {
        error = "Could not convert the sound of " + name + " to 11025 Hz: " + src_strerror(failed) + ".";
        return false;
    }
    return true;
}
