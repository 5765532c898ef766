#pragma once
// A movie a benchmark wrote, finished and saved to the temporary folder.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vid/vid_writer.h"

// Finishes `writer` and saves its bytes as quenlo-NAME-PID.vid in the
// temporary folder; the path, or empty when the writer refused.
inline std::string SaveBenchMovie(CVidWriter& writer, const std::string& name)
{
    std::vector<uint8_t> bytes;
    if (!writer.Finish(false, bytes).Ok())
        return {};
    const std::string path =
        (std::filesystem::temp_directory_path() / ("quenlo-" + name + "-" + std::to_string(::getpid()) + ".vid"))
            .string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}
