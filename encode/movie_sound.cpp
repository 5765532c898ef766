/*
 * Turns floating-point mono sound into the movie's 8-bit samples. Begin checks the rate and
 * length, reserves the result and makes a libsamplerate converter only when the rate differs. Add
 * then appends samples, directly or through that converter, whose state carries over between
 * pieces, so Begin must succeed first and pieces must come in order. MonoToMovieSound runs the
 * whole sequence for sound held in one vector.
 */
#include "encode/movie_sound.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "vid/movie.h"

namespace {

// Silence, 0.0, becomes 128 and -1.0 becomes 0; 1.0 would give 256, so the clamp brings it and
// anything louder to 255.
uint8_t MovieSample(float value) { return uint8_t(std::clamp(std::lrint(value * 128.0f) + 128, 0L, 255L)); }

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

}  // namespace

uint64_t MovieSoundLength(uint64_t frames, uint32_t rate)
{
    // Rounds up so that a partial last sample still counts: 3 frames at 44100 Hz give (33075 +
    // 44099) / 44100, which is 1.
    return rate == 0 ? 0 : (frames * kSamplesPerSecond + rate - 1) / rate;
}

bool CheckMovieSoundLength(uint64_t frames, uint32_t rate, const std::string& name, std::string& error)
{
    // Tested first because MovieSoundLength answers 0 for a zero rate, which would pass the length
    // check below.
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

CMovieSoundConverter::~CMovieSoundConverter()
{
    if (m_state != nullptr)
        src_delete(m_state);
}

bool CMovieSoundConverter::Begin(uint64_t frames, uint32_t rate, const std::string& name, std::string& error)
{
    m_name = name;
    m_samples.clear();
    if (!CheckMovieSoundLength(frames, rate, name, error))
        return false;
    const uint64_t length = MovieSoundLength(frames, rate);
    m_samples.reserve(size_t(length) + 64);
    if (rate == kSamplesPerSecond || frames == 0)
        return true;
    m_ratio = double(kSamplesPerSecond) / rate;
    if (src_is_valid_ratio(m_ratio) == 0) {
        error = name + " has a sample rate of " + std::to_string(rate) + " Hz, too far from 11025 Hz to convert.";
        return false;
    }
    int failed = 0;
    m_state = src_new(ConverterFor(std::max<uint64_t>(frames, length)), 1, &failed);
    if (m_state == nullptr) {
        error = "Could not convert the sound of " + name + " to 11025 Hz: " + src_strerror(failed) + ".";
        return false;
    }
    // Pieces of about a million samples out, straight into the movie's 8
    // bits: the whole sound is never held in floats twice.
    m_inPiece = size_t(std::clamp(double(1 << 20) / m_ratio, 1.0, double(1 << 20)));
    // At 44100 Hz the ratio is 0.25, so the input cap of 1048576 samples applies and the buffer
    // holds 262144 outputs plus 64 spare.
    m_out.resize(size_t(std::ceil(double(m_inPiece) * m_ratio)) + 64);
    return true;
}

bool CMovieSoundConverter::Add(const float* mono, size_t count, bool last, std::string& error)
{
    if (m_state == nullptr) {
        std::transform(mono, mono + count, std::back_inserter(m_samples), MovieSample);
        return true;
    }
    size_t at = 0;
    for (;;) {
        SRC_DATA convert {};
        const size_t take = std::min(m_inPiece, count - at);
        convert.data_in = mono + at;
        convert.input_frames = long(take);
        convert.data_out = m_out.data();
        convert.output_frames = long(m_out.size());
        convert.src_ratio = m_ratio;
        // Set only once the final sample is on offer. Further passes with no input left then draw
        // out what the filter still holds.
        convert.end_of_input = last && at + take == count ? 1 : 0;
        if (const int failed = src_process(m_state, &convert); failed != 0) {
            error = "Could not convert the sound of " + m_name + " to 11025 Hz: " + src_strerror(failed) + ".";
            return false;
        }
        // The converter may take less than it was offered, so the position moves by what it used
        // and the rest is offered again.
        at += size_t(convert.input_frames_used);
        std::transform(m_out.begin(), m_out.begin() + convert.output_frames_gen, std::back_inserter(m_samples),
                       MovieSample);
        // All taken, and at the end all given out too.
        if (at == count && (convert.end_of_input == 0 || convert.output_frames_gen == 0))
            return true;
    }
}

bool MonoToMovieSound(std::vector<float> mono, uint32_t rate, const std::string& name, std::vector<uint8_t>& samples,
                      std::string& error)
{
    CMovieSoundConverter converter;
    if (!converter.Begin(mono.size(), rate, name, error) || !converter.Add(mono.data(), mono.size(), true, error))
        return false;
    // Reached only on success, so a failure leaves the caller's vector as it was.
    samples = std::move(converter.Samples());
    return true;
}
