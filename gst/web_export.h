#pragma once
// A movie as a file for the web, encoded by GStreamer from our demuxer:
// WebM (VP9 and Vorbis) or MP4 (H.264 and Opus). Pictures may be enlarged by a
// whole factor first, without smoothing: 256-colour pixel art smears under
// the encoders' 4:2:0 colour at its own size.
#include <cstdint>
#include <functional>
#include <string>

#include "export/export_result.h"

enum class WebFormat
{
    WebM,
    Mp4,
};

struct WebExportOptions
{
    WebFormat Format = WebFormat::WebM;
    uint32_t Quality = 10000;  // 0 to 10000, onto the video encoder's quantiser
    uint32_t Scale = 1;  // 1 to 8
    uint16_t Width = 0;  // the movie's picture
    uint16_t Height = 0;
    bool Sound = false;  // the movie has a sound track
};

using WebExportResult = ExportResult;

// Called now and then with the movie time encoded so far, in nanoseconds.
using WebProgress = std::function<void(uint64_t doneNs)>;

// Encodes the .vid file at `input` into `output` (created or replaced). The
// movie must load (the caller has checked); a missing GStreamer element is
// named in the message with the package that has it.
WebExportResult ExportWeb(const std::string& input, const std::string& output, const WebExportOptions& options,
                          const WebProgress& progress = {});
