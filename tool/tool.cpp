#include "tool/tool.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "vid/load_messages.h"

std::string SynopsisLines(const ToolCommand& command, const std::string& indent)
{
    std::string lines;
    std::string_view forms = command.Synopsis;
    while (!forms.empty()) {
        const size_t end = std::min(forms.find('\n'), forms.size());
        lines += indent + "quenlo-tool " + std::string(forms.substr(0, end)) + "\n";
        forms.remove_prefix(std::min(end + 1, forms.size()));
    }
    return lines;
}

std::string UsageLine(const ToolCommand& command)
{
    std::string lines = SynopsisLines(command, "       ");
    lines.replace(0, 7, "usage: ");
    lines.pop_back();
    return lines;
}

int UsageError(std::string_view message)
{
    std::fprintf(stderr, "quenlo-tool: %.*s\n", int(message.size()), message.data());
    return kExitUsage;
}

int Failure(std::string_view message)
{
    std::fprintf(stderr, "%.*s\n", int(message.size()), message.data());
    return kExitFailed;
}

bool LoadMovieForTool(CVidMovie& movie, const std::string& path, std::string& error)
{
    const std::string name = FileNameFromPath(path);
    if (!IsVidFileName(name)) {
        error = kNotVidFileMessage;
        return false;
    }
    const VidLoadResult result = movie.Load(path.c_str());
    if (result.Status != VidLoadStatus::Ok) {
        error = LoadFailureMessage(result, name);
        return false;
    }
    return true;
}

bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    if (path == kStandardOutputName) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
            error = "Could not write to standard output.";
            return false;
        }
        return true;
    }
    std::random_device random;
    const std::string temporary = path + ".part-" + std::to_string(random());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out)
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (out)
            out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            error = "Could not write \"" + path + "\".";
            return false;
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, path, renamed);
    if (renamed) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        error = "Could not write \"" + path + "\": " + renamed.message() + ".";
        return false;
    }
    return true;
}

bool ReadFileWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (in) {
        const std::streamoff size = in.tellg();
        bytes.resize(size_t(size > 0 ? size : 0));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    if (!in) {
        error = "Could not read \"" + path + "\".";
        return false;
    }
    return true;
}

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > max)
        return false;
    value = v;
    return true;
}

void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    PutU16(out, uint16_t(value));
    PutU16(out, uint16_t(value >> 16));
}
