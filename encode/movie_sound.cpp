#include "encode/movie_sound.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

#include "vid/movie.h"

bool MonoToMovieSound(std::vector<float> mono, uint32_t rate, const std::string& name, std::vector<uint8_t>& samples,
                      std::string& error)
{
    if (rate == 0) {
        error = name + " gives a sample rate of 0.";
        return false;
    }
    if (rate != kSamplesPerSecond && !mono.empty()) {
        const double ratio = double(kSamplesPerSecond) / rate;
        if (src_is_valid_ratio(ratio) == 0) {
            error = name + " has a sample rate of " + std::to_string(rate) + " Hz, too far from 11025 Hz to convert.";
            return false;
        }
        std::vector<float> resampled(size_t(std::ceil(double(mono.size()) * ratio)) + 16);
        SRC_DATA convert {};
        convert.data_in = mono.data();
        convert.input_frames = long(mono.size());
        convert.data_out = resampled.data();
        convert.output_frames = long(resampled.size());
        convert.src_ratio = ratio;
        const int failed = src_simple(&convert, SRC_SINC_BEST_QUALITY, 1);
        if (failed != 0) {
            error = "Could not convert the sound of " + name + " to 11025 Hz: " + src_strerror(failed) + ".";
            return false;
        }
        resampled.resize(size_t(convert.output_frames_gen));
        mono.swap(resampled);
    }
    samples.resize(mono.size());
    for (size_t i = 0; i < mono.size(); ++i)
        samples[i] = uint8_t(std::clamp(std::lrint(mono[i] * 128.0f) + 128, 0L, 255L));
    return true;
}
