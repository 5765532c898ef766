// quenlo-tool info [--json] FILE.vid
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "tool/files.h"
#include "tool/tool.h"
#include "vid/load_messages.h"

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0
// (overlong forms, surrogates and code points past U+10FFFF are not).
size_t Utf8SequenceLength(std::string_view text)
{
    // Reads past the end as 0, which lies below every continuation range. A sequence cut short
    // therefore fails in `follows` without a length test of its own.
    const auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : 0; };
    // An empty text would give 0 here and a length of 1, so callers must pass at least one byte,
    // as JsonString's loop does.
    const uint8_t lead = byte(0);
    const auto follows = [&](size_t i, uint8_t low, uint8_t high) { return byte(i) >= low && byte(i) <= high; };
    if (lead < 0x80)
        return 1;
    // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII. They and
    // stray continuation bytes (0x80 to 0xBF) fall through to the final 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // After 0xE0 a second byte below 0xA0 would be overlong: E0 9F BF is U+07FF, which fits in
        // two bytes. After 0xED one above 0x9F would begin the surrogates at U+D800.
        const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // The same narrowing for four bytes: F0 90 80 80 is U+10000, the first code point that
        // needs them, and F4 8F BF BF is U+10FFFF, the last there is.
        const uint8_t low = lead == 0xF0 ? 0x90 : 0x80;
        const uint8_t high = lead == 0xF4 ? 0x8F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) && follows(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// A JSON string of `text`; a byte that is not part of well-formed UTF-8
// (a file name may hold any bytes) becomes U+FFFD, so that the output is
// always valid UTF-8.
std::string JsonString(std::string_view text)
{
    std::string out = "\"";
    while (!text.empty()) {
        const size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Drops just the one bad byte, so that a good character behind it survives: the bytes
            // E2 41 become U+FFFD and "A".
            text.remove_prefix(1);
            continue;
        }
        // Longer sequences are copied as they are, since JSON allows them unescaped; from here on
        // the byte is ASCII.
        if (length > 1) {
            out += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        const unsigned char c = uint8_t(text[0]);
        text.remove_prefix(1);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += char(c);
            }
        }
    }
    return out + "\"";
}

// Gives the "status" value of the JSON output for a failed load; RunInfo supplies "NotVidName"
// itself, as no load status stands for it.
const char* StatusName(VidLoadStatus status)
{
    switch (status) {
    case VidLoadStatus::Ok: return "Ok";
    case VidLoadStatus::OpenFailed: return "OpenFailed";
    case VidLoadStatus::BadHeader: return "BadHeader";
    case VidLoadStatus::BadBlock: return "BadBlock";
    }
    return "Unknown";
}

// With a null `movie`, as for every failure, the object ends after "message"; scripts must look at
// "status" before the other keys. `status` is printed without escaping, so it must be plain text,
// while `message` goes through JsonString.
void PrintJson(const char* status, const VidLoadResult& result, const std::string& message, const CVidMovie* movie)
{
    std::printf("{\"status\": \"%s\", \"offset\": %u, \"blockIndex\": %u, \"message\": %s", status,
                unsigned(result.Offset), unsigned(result.BlockIndex), JsonString(message).c_str());
    if (movie != nullptr) {
        const CVidFile& file = movie->File();
        std::printf(", \"frameCount\": %u, \"width\": %u, \"height\": %u, \"baseDelay\": %u, \"hasSound\": %s, "
                    "\"trackLength\": %u, \"blockCount\": %u, \"frames\": [",
                    unsigned(movie->Frames().Count), file.Width(), file.Height(), file.BaseDelay(),
                    movie->HasSound() ? "true" : "false", unsigned(movie->SoundTrack().Length),
                    unsigned(file.Blocks().Count));
        const CGrowArray<CMovieFrame>& frames = movie->Frames();
        for (uint32_t i = 0; i < frames.Count; ++i) {
            const CMovieFrame& f = frames[i];
            // The separator goes before each entry but the first, as JSON permits no trailing
            // comma. Start and end are in samples, not in milliseconds or ticks.
            std::printf("%s{\"number\": %u, \"kind\": %u, \"palette\": %s, \"start\": %llu, \"end\": %llu}",
                        i == 0 ? "" : ", ", unsigned(f.Number), unsigned(f.Block->Kind()),
                        f.Palette != nullptr ? "true" : "false", (unsigned long long)f.Start, (unsigned long long)f.End);
        }
        std::printf("]");
    }
    std::printf("}\n");
}

void PrintSummary(const std::string& path, const CVidMovie& movie)
{
    const CVidFile& file = movie.File();
    const CGrowArray<CBlockPtr>& blocks = file.Blocks();
    // Counts every kind, though only seven are printed; blocks of another kind show up just in the
    // total.
    unsigned counts[256] = {};
    for (uint32_t i = 0; i < blocks.Count; ++i)
        ++counts[blocks[i]->Kind()];
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    // The last entry's end is the length of the movie in samples: 22050 prints as 2.000 s. Without
    // the test an empty movie would index entry Count - 1, which wraps around.
    const uint64_t end = frames.Count != 0 ? frames[frames.Count - 1].End : 0;
    std::printf("%s\n", path.c_str());
    std::printf("  frames:      %u\n", unsigned(frames.Count));
    std::printf("  size:        %u x %u\n", file.Width(), file.Height());
    std::printf("  base delay:  %u ticks\n", file.BaseDelay());
    std::printf("  duration:    %.3f s\n", double(end) / kSamplesPerSecond);
    if (movie.HasSound())
        std::printf("  sound:       %u samples (%.3f s) at 11025 Hz, 8-bit mono\n",
                    unsigned(movie.SoundTrack().Length), double(movie.SoundTrack().Length) / kSamplesPerSecond);
    else
        std::printf("  sound:       none\n");
    std::printf("  blocks:      %u\n", unsigned(blocks.Count));
    std::printf("    run frames (3):            %u\n", counts[3]);
    std::printf("    delta frames (1):          %u\n", counts[1]);
    std::printf("    delta frames from row (4): %u\n", counts[4]);
    std::printf("    palettes (2):              %u\n", counts[2]);
    std::printf("    sound chunks (124, 125):   %u, %u\n", counts[124], counts[125]);
    std::printf("    end markers (20):          %u\n", counts[20]);
}

struct InfoOptions
{
    std::vector<std::string> Paths;
    bool Json = false;
};

// Tests the name, then whether the file can be read, then its contents, and stops at the first
// failure. With --json each of these failures prints an object on standard output as well as going
// through Failure; usage errors print none.
int RunInfo(const InfoOptions& options)
{
    if (options.Paths.size() > 1)
        return UsageError("info: one file only");
    if (options.Paths.empty())
        return UsageError(UsageLine(kInfoCommand));
    const std::string& path = options.Paths[0];
    const bool json = options.Json;

    const std::string name = FileNameFromPath(path);
    if (!IsVidFileName(name)) {
        if (json)
            PrintJson("NotVidName", {}, kNotVidFileMessage, nullptr);
        return Failure(kNotVidFileMessage);
    }
    std::string reason;
    if (!CheckInputFile(path, reason)) {
        const std::string message = LoadFailureMessage({VidLoadStatus::OpenFailed, 0, 0}, name);
        if (json)
            PrintJson("OpenFailed", {VidLoadStatus::OpenFailed, 0, 0}, message, nullptr);
        // The system's reason is added only to this message; the JSON object carries the message
        // without it.
        return Failure(WithReason(message, reason));
    }
    CVidMovie movie;
    const VidLoadResult result = movie.Load(path.c_str());
    if (result.Status != VidLoadStatus::Ok) {
        const std::string message = LoadFailureMessage(result, name);
        if (json)
            PrintJson(StatusName(result.Status), result, message, nullptr);
        return Failure(message);
    }
    if (json)
        PrintJson("Ok", result, "", &movie);
    else
        PrintSummary(path, movie);
    return kExitOk;
}

ToolRunner DefineInfo(CLI::App& command)
{
    // Shared with the returned runner, because parsing writes to these fields after this function
    // has ended.
    auto options = std::make_shared<InfoOptions>();
    // Takes any number of paths, so that RunInfo can refuse a second one in its own words.
    command.add_option("FILE.vid", options->Paths);
    command.add_flag("--json", options->Json, "one JSON object for scripts instead of the summary");
    return [options] { return RunInfo(*options); };
}

} // namespace

const ToolCommand kInfoCommand = {"info", "info [--json] FILE.vid",
                                  "Prints a movie's header, duration, sound and block counts.", DefineInfo};
