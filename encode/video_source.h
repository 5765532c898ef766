#pragma once
// Pictures and sound of a video file, decoded by GStreamer's decodebin with
// the plugins installed (the base, good and ugly sets: WebM and Matroska,
// Ogg, AVI, and more).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "encode/rgb_picture.h"

struct VideoFrame
{
    RgbPicture Picture;
    uint64_t Time = 0;  // nanoseconds after the first picture
    uint64_t Duration = 0;  // nanoseconds, 0 when the file does not say
    uint32_t PixelWidth = 1, PixelHeight = 1;  // the shape of a pixel (its aspect ratio)
};

// The formats a video may be in, for messages.
extern const char* const kReadableVideos;

// How long a video's pipeline may move nothing before it counts as stuck:
// far more than a picture of the largest size takes to decode.
constexpr uint32_t kVideoStallSeconds = 10;

// The sound of a video, if it has any, as a movie's samples, placed so that
// it starts with the first picture. False (and `error`) when decoding fails.
bool ReadVideoSound(const std::string& path, std::vector<uint8_t>& samples, std::string& error);

class CVideoSource
{
public:
    CVideoSource();
    ~CVideoSource();
    CVideoSource(const CVideoSource&) = delete;
    CVideoSource& operator=(const CVideoSource&) = delete;

    // Starts decoding `path`, for its pictures (read with Next) or for its
    // sound alone (read with Drain). False (and `error`) when GStreamer
    // can't start. Pictures of more than `maxPixels` pixels are refused by
    // Next, before any is converted. Next and Drain fail when the pipeline
    // has read and decoded nothing for `stallSeconds` while they waited.
    bool Open(const std::string& path, bool pictures, std::string& error, uint64_t maxPixels = UINT64_MAX,
              uint32_t stallSeconds = kVideoStallSeconds);
    // The next picture in playing order. False at the end, with `error`
    // empty, or when decoding fails, with `error` saying why.
    bool Next(VideoFrame& frame, std::string& error);
    // Sound alone: decodes to the end. False (and `error`) when that fails.
    bool Drain(std::string& error);
    // The length GStreamer gives, in nanoseconds; 0 when unknown.
    uint64_t Duration();
    // After Drain: the sound as mono samples from -1 to 1, its
    // rate (0 when there is none), and where it starts, in nanoseconds
    // after the first picture (negative when it starts before).
    void TakeSound(std::vector<float>& mono, uint32_t& rate, int64_t& start);

    struct State;

private:
    std::unique_ptr<State> m_state;
};
