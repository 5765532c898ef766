#pragma once
// Sound for a movie: mono samples at any rate turned into 8-bit unsigned
// samples at 11025 per second (libsamplerate converts the rate).
#include <cstdint>
#include <string>
#include <vector>

// Samples at 11025 per second that `frames` samples at `rate` become.
uint64_t MovieSoundLength(uint64_t frames, uint32_t rate);
// False, with a message naming `name`, when that length would pass the
// longest track a movie can hold (or the rate is 0): to be asked before
// anything of that size is allocated or converted.
bool CheckMovieSoundLength(uint64_t frames, uint32_t rate, const std::string& name, std::string& error);

// The same, piece by piece: Begin with the number of samples to come and
// their rate, then Add them in order, the last piece marked. Each false
// return comes with a message in `error`.
class CMovieSoundConverter
{
public:
    CMovieSoundConverter() = default;
    CMovieSoundConverter(const CMovieSoundConverter&) = delete;
    CMovieSoundConverter& operator=(const CMovieSoundConverter&) = delete;
    virtual ~CMovieSoundConverter();

    bool Begin(uint64_t frames, uint32_t rate, const std::string& name, std::string& error);
    bool Add(const float* mono, size_t count, bool last, std::string& error);
    // The movie's samples so far (all of them after the last Add).
    std::vector<uint8_t>& Samples() { return m_samples; }

private:
    std::string m_name;
    struct SRC_STATE_tag* m_state = nullptr;  // null when the rate is the movie's
    double m_ratio = 1;
    size_t m_inPiece = 0;
    std::vector<float> m_out;
    std::vector<uint8_t> m_samples;
};

// `mono` holds samples from -1 to 1 at `rate` per second; `name` is the
// quoted name of where they came from, for messages. On failure returns
// false and `error` says why.
bool MonoToMovieSound(std::vector<float> mono, uint32_t rate, const std::string& name, std::vector<uint8_t>& samples,
                      std::string& error);
