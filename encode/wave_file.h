#pragma once
// Sound for quenlo-tool encode: PCM WAVE files of 8 or 16 bits, mono or
// stereo, at any rate, turned into a movie's 8-bit unsigned mono samples at
// 11025 per second (channels mixed, rate converted by libsamplerate). The
// tool reads other WAVE files through GStreamer.
#include <cstdint>
#include <string>
#include <vector>

// On failure returns false and `error` says why, naming the file.
bool ReadWaveAsMovieSound(const std::string& path, std::vector<uint8_t>& samples, std::string& error);
