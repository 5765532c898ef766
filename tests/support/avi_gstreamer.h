#pragma once
// GStreamer's avidemux as an independent reader of the AVI files we write:
// every buffer it delivers, with its time and frame offset, saved to a file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct GstBuffer
{
    std::string Sink;  // "video" or "audio"
    uint64_t Timestamp = 0;  // ns
    uint64_t Offset = 0;  // video: the frame's sample number
    std::vector<uint8_t> Bytes;
};

inline bool HaveGstreamer() { return std::system("gst-inspect-1.0 avidemux >/dev/null 2>&1") == 0; }

// Demuxes `avi` with avidemux; video buffers go through `videoFilter`
// (e.g. "pngdec ! videoconvert ! video/x-raw,format=BGR") when it is not
// empty. `withAudio` only when the file has an audio stream: a sink that
// never gets a pad would hold the pipeline. Without `keepVideo` video
// buffers are only counted and timed, each written over the last in one
// file (multifilesink replaces its target by rename: never point it at
// /dev/null). False when gst-launch fails.
inline bool GstDemux(const std::string& avi, const std::string& videoFilter, bool withAudio,
                     std::vector<GstBuffer>& buffers, bool keepVideo = true)
{
    const std::filesystem::path dir = avi + ".gst";
    std::filesystem::create_directories(dir);
    std::string pipeline =
        "timeout 600 gst-launch-1.0 -m filesrc location='" + avi + "' ! avidemux name=d d.video_0 ! queue ! ";
    if (!videoFilter.empty())
        pipeline += videoFilter + " ! ";
    pipeline += "multifilesink name=video sync=false post-messages=true location='"
        + (dir / (keepVideo ? "v%05d" : "discarded")).string() + "'";
    if (withAudio)
        pipeline += " d.audio_0 ! queue ! multifilesink name=audio sync=false post-messages=true location='"
            + (dir / "a%05d").string() + "'";
    pipeline += " 2>&1";
    FILE* output = ::popen(pipeline.c_str(), "r");
    if (output == nullptr)
        return false;
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, output)) > 0;)
        text.append(chunk, n);
    const int status = ::pclose(output);

    // Lines like: Got message #71 from element "video" (element):
    // GstMultiFileSink, filename=(string)F, index=(int)0, timestamp=(guint64)T, ... offset=(guint64)O, ...
    auto field = [](const std::string& line, const std::string& name) {
        const size_t at = line.find(name);
        if (at == std::string::npos)
            return std::string();
        const size_t start = line.find(')', at) + 1;
        return line.substr(start, line.find(',', start) - start);
    };
    buffers.clear();
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = text.substr(from, end - from);
        const bool video = line.find("from element \"video\" (element)") != std::string::npos;
        if (!video && line.find("from element \"audio\" (element)") == std::string::npos)
            continue;
        GstBuffer buffer;
        buffer.Sink = video ? "video" : "audio";
        buffer.Timestamp = std::stoull(field(line, " timestamp="));
        buffer.Offset = std::stoull(field(line, " offset="));
        if (!video || keepVideo) {
            std::ifstream file(field(line, " filename="), std::ios::binary);
            buffer.Bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        buffers.push_back(std::move(buffer));
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return status == 0 && text.find("Got EOS") != std::string::npos;
}
