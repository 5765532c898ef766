#pragma once
// Sound for a movie: mono samples at any rate turned into 8-bit unsigned
// samples at 11025 per second (libsamplerate converts the rate).
#include <cstdint>
#include <string>
#include <vector>

// `mono` holds samples from -1 to 1 at `rate` per second; `name` is the
// quoted name of where they came from, for messages. On failure returns
// false and `error` says why.
bool MonoToMovieSound(std::vector<float> mono, uint32_t rate, const std::string& name, std::vector<uint8_t>& samples,
                      std::string& error);
