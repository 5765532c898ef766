/*
 * Keeps the formats in one table that is searched by name, directly or through a path's extension.
 * Its first entry doubles as the fallback.
 */
#include "export/export_formats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

// Names must be lower case: a lookup lowers only the name it is given.
constexpr ExportFormatInfo kExportFormats[] = {
    {"avi", ExportFormat::Avi},
    {"webm", ExportFormat::WebM},
    {"mp4", ExportFormat::Mp4},
    {"gif", ExportFormat::Gif},
};

}  // namespace

std::span<const ExportFormatInfo> ExportFormats() { return kExportFormats; }

const ExportFormatInfo* ExportFormatByName(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const ExportFormatInfo& info : kExportFormats) {
        if (name == info.Name)
            return &info;
    }
    return nullptr;
}

const ExportFormatInfo& ExportFormatOfPath(const std::string& path)
{
    const std::string extension = std::filesystem::path(path).extension().string();
    // "clip.WebM" gives ".WebM"; without its dot that matches "webm".
    const ExportFormatInfo* info = extension.empty() ? nullptr : ExportFormatByName(extension.substr(1));
    return info != nullptr ? *info : kExportFormats[0];
}
