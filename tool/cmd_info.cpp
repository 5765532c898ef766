// quenlo-tool info [--json] FILE.vid... (- for standard input)
#include <cstdio>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "tool/files.h"
#include "tool/tool.h"
#include "vid/load_messages.h"

namespace {

// Length of the well-formed UTF-8 sequence at the start of `text`, or 0
// (overlong forms, surrogates and code points past U+10FFFF are not).
size_t Utf8SequenceLength(std::string_view text)
{
    // Reading past the end gives 0, which no continuation range accepts, so a sequence cut off by
    // the end of the text counts as malformed and needs no length check of its own.
    const auto byte = [&](size_t i) { return i < text.size() ? uint8_t(text[i]) : 0; };
    const uint8_t lead = byte(0);
    const auto follows = [&](size_t i, uint8_t low, uint8_t high) { return byte(i) >= low && byte(i) <= high; };
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, so the range begins at 0xC2. A stray
    // continuation byte, 0x80 to 0xBF, matches no lead range and falls through to the final 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return follows(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        // Only the second byte's range depends on the lead: after 0xE0 anything below 0xA0 would
        // encode less than U+0800, and after 0xED anything above 0x9F would be a surrogate.
        const uint8_t low = lead == 0xE0 ? 0xA0 : 0x80;
        const uint8_t high = lead == 0xED ? 0x9F : 0xBF;
        return follows(1, low, high) && follows(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        // The same narrowing for four bytes: 0xF0 needs at least 0x90 to reach U+10000, and 0xF4
        // at most 0x8F to stay within U+10FFFF.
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
        // Just one byte is dropped, so that decoding picks up again at the next valid character:
        // E2 82 41 gives U+FFFD twice, then "A".
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        // Bytes of a longer sequence are all 0x80 or above, so none can be a quote, backslash or
        // control character that needs escaping.
        if (length > 1) {
            out += text.substr(0, length);
            text.remove_prefix(length);
            continue;
        }
        const unsigned char c = uint8_t(text[0]);
        text.remove_prefix(1);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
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

// These names are the "status" values that scripts read from the JSON, so renaming one changes the
// output format.
const char* StatusName(VidLoadStatus status)
{
    switch (status) {
    case VidLoadStatus::Ok:
        return "Ok";
    case VidLoadStatus::OpenFailed:
        return "OpenFailed";
    case VidLoadStatus::BadHeader:
        return "BadHeader";
    case VidLoadStatus::BadBlock:
        return "BadBlock";
    }
    return "Unknown";
}

// The counts of each block kind, in the order the summary lists them.
struct BlockCounts
{
    // Indexed by the block's kind number itself, so Kinds[3] counts the blocks of kind 3. It must
    // start zeroed, because CountBlocks only increments.
    unsigned Kinds[256] = {};
};

BlockCounts CountBlocks(const CVidFile& file)
{
    BlockCounts counts;
    const CGrowArray<CBlockRef>& blocks = file.Blocks();
    for (uint32_t i = 0; i < blocks.Count; ++i)
        ++counts.Kinds[blocks[i]->Kind()];
    return counts;
}

// In samples, like the frame times. A movie without frames gives 0, and the check also keeps Count
// - 1 from wrapping around.
uint64_t EndOfLastFrame(const CVidMovie& movie)
{
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    return frames.Count != 0 ? frames[frames.Count - 1].End : 0;
}

// The conversion to double comes before the division, or fractions would be lost: at the 11025 Hz
// the summary prints, 2205 samples are 0.2 s, not 0.
double Seconds(uint64_t samples) { return double(samples) / kSamplesPerSecond; }

// One line of JSON for one file. `size` is the file's bytes, negative when
// unknown; `reason` the system's, empty when there is none.
void PrintJson(const std::string& path, const char* status, const VidLoadResult& result, const std::string& message,
               const std::string& reason, int64_t size, const CVidMovie* movie)
{
    // `status` is printed without escaping, so callers must pass plain names. JsonString brings
    // its own quotes, which is why the message's %s has none around it.
    std::printf("{\"status\": \"%s\", \"offset\": %u, \"blockIndex\": %u, \"message\": %s", status,
                unsigned(result.Offset), unsigned(result.BlockIndex), JsonString(message).c_str());
    // For a file that did not load, the movie's keys are left out altogether rather than set to
    // null; readers should look at "status" first.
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
            std::printf("%s{\"number\": %u, \"kind\": %u, \"palette\": %s, \"start\": %llu, \"end\": %llu}",
                        i == 0 ? "" : ", ", unsigned(f.Number), unsigned(f.Block->Kind()),
                        f.Palette != nullptr ? "true" : "false", (unsigned long long)f.Start,
                        (unsigned long long)f.End);
        }
        std::printf("]");
    }
    // Keys added since the first form follow its keys, so that its readers read on.
    std::printf(", \"version\": 1, \"file\": %s, \"reason\": %s, \"fileSize\": %s", JsonString(path).c_str(),
                JsonString(reason).c_str(), size < 0 ? "null" : std::to_string(size).c_str());
    if (movie != nullptr) {
        const uint32_t track = movie->SoundTrack().Length;
        const uint64_t end = EndOfLastFrame(*movie);
        const BlockCounts counts = CountBlocks(movie->File());
        // The arguments must keep the order of the keys, not of the kind numbers. Blocks of other
        // kinds appear in "blockCount" alone, so these counts need not add up to it.
        std::printf(", \"trackSeconds\": %.6f, \"durationSamples\": %llu, \"durationSeconds\": %.6f, \"blocks\": "
                    "{\"runFrames\": %u, \"deltaFrames\": %u, \"deltaFramesFromRow\": %u, \"palettes\": %u, "
                    "\"soundChunks\": %u, \"soundContinuations\": %u, \"endMarkers\": %u}",
                    Seconds(track), (unsigned long long)end, Seconds(end), counts.Kinds[3], counts.Kinds[1],
                    counts.Kinds[4], counts.Kinds[2], counts.Kinds[124], counts.Kinds[125], counts.Kinds[20]);
    }
    std::printf("}\n");
}

void PrintSummary(const std::string& path, const CVidMovie& movie)
{
    const CVidFile& file = movie.File();
    const BlockCounts blocks = CountBlocks(file);
    const unsigned* counts = blocks.Kinds;
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    std::printf("%s\n", path.c_str());
    std::printf("  frames:      %u\n", unsigned(frames.Count));
    std::printf("  size:        %u x %u\n", file.Width(), file.Height());
    std::printf("  base delay:  %u ticks\n", file.BaseDelay());
    // Taken from the last frame's end, not from the sound track, whose own length is printed
    // separately and may differ.
    std::printf("  duration:    %.3f s\n", Seconds(EndOfLastFrame(movie)));
    if (movie.HasSound())
        std::printf("  sound:       %u samples (%.3f s) at 11025 Hz, 8-bit mono\n", unsigned(movie.SoundTrack().Length),
                    Seconds(movie.SoundTrack().Length));
    else
        std::printf("  sound:       none\n");
    std::printf("  blocks:      %u\n", unsigned(file.Blocks().Count));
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

// The size of the regular file at `path`, or -1.
int64_t FileSize(const std::string& path)
{
    struct stat info
    { };
    // Anything but a regular file, such as a pipe, also gives -1, which PrintJson writes as null.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? int64_t(info.st_size) : -1;
}

// Reports one file, a movie read from standard input for "-" (known by its
// bytes alone); false when it failed, its message on standard error.
bool ReportFile(const std::string& path, bool json)
{
    const bool standardInput = path == kStandardInputName;
    const std::string name = FileNameFromPath(path);
    if (!standardInput && !IsVidFileName(name)) {
        if (json)
            PrintJson(path, "NotVidName", {}, kNotVidFileMessage, "", FileSize(path), nullptr);
        Failure(kNotVidFileMessage);
        return false;
    }
    std::string reason;
    // Loading and FileSize use `loaded`, while reports keep `path`, so standard input still shows
    // as "-".
    std::string loaded = path;
    const bool opened = standardInput ? StandardInputAsFile(loaded, reason) : CheckInputFile(path, reason);
    if (!opened) {
        // Nothing has been loaded yet, so the result is built by hand to get the same wording as a
        // failed open in Load.
        const std::string message = LoadFailureMessage({VidLoadStatus::OpenFailed, 0, 0}, name);
        if (json)
            PrintJson(path, "OpenFailed", {VidLoadStatus::OpenFailed, 0, 0}, message, reason, -1, nullptr);
        Failure(WithReason(message, reason));
        return false;
    }
    // A new movie for each file, so nothing carries over from the one before.
    CVidMovie movie;
    const VidLoadResult result = movie.Load(loaded.c_str());
    if (result.Status != VidLoadStatus::Ok) {
        const std::string reason = LoadFailureReason(result);
        const std::string message = LoadFailureMessage(result, name);
        if (json)
            PrintJson(path, StatusName(result.Status), result, message, reason, FileSize(loaded), nullptr);
        Failure(WithReason(message, reason));
        return false;
    }
    if (json)
        PrintJson(path, "Ok", result, "", "", FileSize(loaded), &movie);
    else
        PrintSummary(path, movie);
    return true;
}

int RunInfo(const InfoOptions& options)
{
    if (options.Paths.empty())
        return UsageError(UsageLine(kInfoCommand));
    bool failed = false;
    for (size_t i = 0; i < options.Paths.size(); ++i) {
        // Blank lines separate summaries only; JSON output stays at one object per line.
        if (i != 0 && !options.Json)
            std::printf("\n");
        // ReportFile stands left of the || so that it runs even after an earlier failure; the
        // other way round, the first failure would skip all later files.
        failed = !ReportFile(options.Paths[i], options.Json) || failed;
        // Flushing after each file keeps its output ahead of a later file's error message when
        // both streams go to the same place.
        std::fflush(stdout);
    }
    return failed ? kExitFailed : kExitOk;
}

ToolRunner DefineInfo(CLI::App& command)
{
    // The parser holds references to these fields and fills them after this function has returned.
    // The runner's copy of the shared pointer keeps them alive until then.
    auto options = std::make_shared<InfoOptions>();
    command.add_option("FILE.vid", options->Paths);
    command.add_flag("--json", options->Json,
                     "one JSON object per file, a line each, for scripts instead of the summary");
    return [options] { return RunInfo(*options); };
}

}  // namespace

// RunInfo takes its usage line from this same entry, so the syntax text here is also what a call
// without files reports.
const ToolCommand kInfoCommand = {"info", "info [--json] FILE.vid",
                                  "Prints a movie's header, duration, sound and block counts; of each movie named, "
                                  "and of standard input for -.",
                                  DefineInfo};
