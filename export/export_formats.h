#pragma once
// The formats a movie can be exported to, by name: AVI (export_job.h) and
// GIF (gif_export.h) here, WebM and MP4 through GStreamer (gst/web_export.h).
#include <span>
#include <string>

enum class ExportFormat
{
    Avi,
    WebM,
    Mp4,
    Gif,
};

struct ExportFormatInfo
{
    const char* Name;  // the format's name and its files' extension
    ExportFormat Format;
};

// Every format, the AVI first.
std::span<const ExportFormatInfo> ExportFormats();
// The format of that name, in any case; null for none.
const ExportFormatInfo* ExportFormatByName(std::string name);
// The format the extension of `path` names; an AVI, as always, for any other.
const ExportFormatInfo& ExportFormatOfPath(const std::string& path);
