/*
 * Helpers shared by the commands: binding plain arguments to a runner, laying out usage text,
 * loading a movie, choosing an output kind, and parsing or storing numbers. UsageError and Failure
 * print and return the exit code for the command to pass on. LoadMovieForTool and OutputKindOf
 * hand their message back in `error` instead.
 */
#include "tool/tool.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "platform/output_file.h"
#include "tool/files.h"
#include "vid/load_messages.h"

ToolRunner PlainArguments(CLI::App& command, int (*run)(const std::vector<std::string>& args))
{
    // The parser fills this vector only after the function has returned, so the runner shares
    // ownership of it. The runner must therefore be kept until parsing is over.
    auto args = std::make_shared<std::vector<std::string>>();
    command.add_option("ARGS", *args);
    return [args, run] { return run(*args); };
}

std::string SynopsisLines(const ToolCommand& command, const std::string& indent)
{
    std::string lines;
    std::string_view forms = command.Synopsis;
    while (!forms.empty()) {
        const size_t end = std::min(forms.find('\n'), forms.size());
        lines += indent + "quenlo-tool " + std::string(forms.substr(0, end)) + "\n";
        // Clamped, since the last form may lack a newline and remove_prefix must not go past the
        // end.
        forms.remove_prefix(std::min(end + 1, forms.size()));
    }
    return lines;
}

std::string UsageLine(const ToolCommand& command)
{
    std::string lines = SynopsisLines(command, "       ");
    // The indent is as long as "usage: ", seven characters, so further forms stay aligned under
    // the first.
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

std::string LoadFailureReason(const VidLoadResult& result)
{
    // Taken first, before another call can overwrite errno.
    const int openError = errno;
    // An empty file is the player's own case: its message says all.
    if (result.Status != VidLoadStatus::OpenFailed || openError == 0 || openError == ENODATA)
        return {};
    return SystemReason(openError);
}

bool LoadMovieForTool(CVidMovie& movie, const std::string& path, std::string& error, VidNameTest nameTest)
{
    const std::string name = FileNameFromPath(path);
    if (nameTest == VidNameTest::Apply && !IsVidFileName(name)) {
        error = kNotVidFileMessage;
        return false;
    }
    std::string reason;
    if (!CheckInputFile(path, reason)) {
        // The result is made by hand, so that a failed check reads like a failed open.
        error = WithReason(LoadFailureMessage({VidLoadStatus::OpenFailed, 0, 0}, name), reason);
        return false;
    }
    const VidLoadResult result = movie.Load(path.c_str());
    if (result.Status != VidLoadStatus::Ok) {
        error = WithReason(LoadFailureMessage(result, name), LoadFailureReason(result));
        return false;
    }
    return true;
}

int OutputKindOf(const char* command, const std::string& output, const std::vector<OutputKind>& kinds,
                 std::string& error)
{
    const std::string name = FileNameFromPath(output);
    const size_t dot = name.rfind('.');
    // ".name" is a hidden file's name, "name." one without an extension.
    if (output == kStandardOutputName || dot == std::string::npos || dot == 0 || dot + 1 == name.size())
        return 0;
    // Only the output's extension is lowered, so those in `kinds` must be lower case and start
    // with a dot: "a.PNG" is compared as ".png".
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (extension == kinds[i].Extension)
            return int(i);
    }
    std::string can;
    // Three kinds are joined as "A, B or C".
    for (size_t i = 0; i < kinds.size(); ++i)
        can += std::string(i == 0                      ? ""
                               : i + 1 == kinds.size() ? " or "
                                                       : ", ")
            + kinds[i].Extension + " (" + kinds[i].What + ")";
    error = std::string(command) + ": \"" + output + "\" names a " + name.substr(dot) + " file; " + command + " writes "
        + can + ".";
    return -1;
}

bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value)
{
    // Nineteen digits reach at most 9999999999999999999, below 2^64, so v cannot wrap; twenty are
    // refused even when the value would fit.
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

// 0x12345678 is appended as 78 56 34 12.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    PutU16(out, uint16_t(value));
    PutU16(out, uint16_t(value >> 16));
}
