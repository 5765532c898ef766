// quenlo-tool export FILE.vid OUT [--format avi|webm|mp4|gif] [--codec dib|mjpeg|png] [--quality 0-10000]
//                    [--scale N] [--jobs N]
// quenlo-tool export FILE.vid... --to DIR [--format ...] [...]
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "export/export_formats.h"
#include "export/export_job.h"
#include "export/gif_export.h"
#include "gst/web_export.h"
#include "platform/output_file.h"
#include "platform/avifile/compressors.h"
#include "tool/files.h"
#include "tool/progress_line.h"
#include "tool/tool.h"
#include "vid/load_messages.h"

namespace {

// Turns movies into AVI, WebM, MP4 or GIF files. RunExport checks the option texts and packs them
// into one ExportSettings, then passes a single pair of paths to ExportMovie, or a list to
// ExportBatch, which calls ExportMovie for each movie that passes its name and duplicate checks.
// ExportMovie settles the format, checks the output path, loads the movie and goes on to ExportAvi
// or ExportOther. A failure comes back as false with its text in `error`; the progress line is
// ended before that text is printed.
const AviCompressorInfo* CompressorById(const std::string& id)
{
    for (const AviCompressorInfo& info : AviCompressors()) {
        if (id == info.Id)
            return &info;
    }
    return nullptr;
}

// Everything the export command's parser fills in; its options are defined
// in DefineExport.
struct ExportOptions
{
    std::vector<std::string> Paths;  // FILE.vid OUT, or with --to the movies
    std::string Folder;  // --to
    std::string Format;  // --format; empty: from OUT's extension
    std::string Codec = "dib";
    std::string Quality = "10000";
    std::string Jobs;  // empty: one per core
    uint32_t Scale = 1;
    bool Quiet = false;  // --quiet: no progress line
};

struct ExportSettings
{
    const ExportFormatInfo* Format = nullptr;  // null: each OUT's own
    const AviCompressorInfo* Compressor = nullptr;
    uint32_t Quality = 0;
    uint32_t Jobs = 0;  // compressing threads; 0: one per core
    uint32_t Scale = 1;
};

// Far more threads than any machine has cores only costs memory.
constexpr uint64_t kMostJobs = 256;

// As the player exports, with the player's messages.
bool ExportAvi(CVidMovie& movie, const std::string& output, const ExportSettings& settings, CProgressLine& progress,
               size_t index, std::string& error)
{
    CExportJob job(movie);
    job.SetWorkers(settings.Jobs);
    // Starts from the default options and replaces only the type, the codec and the quality.
    AVICOMPRESSOPTIONS compress = DefaultExportOptions();
    compress.fccType = ICTYPE_VIDEO;
    compress.fccHandler = settings.Compressor->Handler;
    compress.dwQuality = settings.Quality;
    const ExportStatus begun = job.BeginExport(output, &compress);
    // Only a negative result is a failure; zero and positive values go on.
    if (begun.Result < 0) {
        error = WithReason(begun.Message, begun.Reason);
        return false;
    }
    const uint32_t frames = movie.Frames().Count;
    progress.Show(index, 0, frames, true);
    for (;;) {
        const ExportProgress step = job.Step();
        // Tested before Done, so a step that reports both an error and the end counts as failed.
        if (step.Status.Result < 0) {
            error = WithReason(step.Status.Message, step.Status.Reason);
            return false;
        }
        if (step.Done)
            break;
        progress.Show(index, job.Position(), frames, false);
    }
    // Finish can still fail after every step has succeeded, so success is reported only after it.
    const ExportStatus finished = job.Finish();
    if (finished.Result < 0) {
        error = WithReason(finished.Message, finished.Reason);
        return false;
    }
    progress.Show(index, frames, frames, true);
    return true;
}

// The entries whose start (`starts`, in samples) the encoders have passed at
// `ns` nanoseconds.
uint32_t FramesBefore(const std::vector<uint64_t>& starts, uint64_t ns)
{
    const uint64_t sample = ns * kSamplesPerSecond / 1000000000u;
    return uint32_t(std::upper_bound(starts.begin(), starts.end(), sample) - starts.begin());
}

// WebM, MP4 and GIF go to a temporary file beside the target, renamed over
// it once whole. A web export lets the movie go before GStreamer reads the
// file again: the two would hold it twice.
bool ExportOther(std::unique_ptr<CVidMovie> movie, const std::string& input, const std::string& output,
                 const ExportSettings& settings, ExportFormat format, CProgressLine& progress, size_t index,
                 std::string& error)
{
    const std::string failed = "Could not write \"" + output + "\"";
    const uint32_t frames = movie->Frames().Count;
    if (frames == 0) {
        error = WithReason(failed, "The movie has no frames");
        return false;
    }
    COutputFile file;
    std::string reason;
    if (!file.Begin(output, reason)) {
        error = WithReason(failed, reason);
        return false;
    }
    progress.Show(index, 0, frames, true);
    std::string failure;
    if (format == ExportFormat::Gif) {
        std::FILE* out = std::fopen(file.TemporaryPath().c_str(), "wb");
        if (out == nullptr) {
            failure = SystemReason(errno);
        } else {
            const GifExportResult result = ExportGif(
                *movie, out, [&](uint32_t done, uint32_t total) { progress.Show(index, done, total, false); });
            failure = result.Ok ? "" : result.Message;
            if (std::fclose(out) != 0 && failure.empty())
                failure = SystemReason(errno);
        }
    } else {
        WebExportOptions options;
        options.Format = format == ExportFormat::WebM ? WebFormat::WebM : WebFormat::Mp4;
        options.Quality = settings.Quality;
        options.Scale = settings.Scale;
        options.Width = movie->File().Width();
        options.Height = movie->File().Height();
        options.Sound = movie->HasSound();
        std::vector<uint64_t> starts(frames);
        for (uint32_t i = 0; i < frames; ++i)
            starts[i] = movie->Frames()[i].Start;
        movie.reset();
        const WebExportResult result = ExportWeb(input, file.TemporaryPath(), options, [&](uint64_t ns) {
            progress.Show(index, FramesBefore(starts, ns), frames, false);
        });
        failure = result.Ok ? "" : result.Message;
    }
    if (failure.empty() && file.Commit(reason)) {
        progress.Show(index, frames, frames, true);
        return true;
    }
    file.Abandon();
    error = WithReason(failed, failure.empty() ? reason : failure);
    return false;
}

// Exports one movie, showing it as movie `index` of the progress line. On
// failure false, with the message in `error` (for an AVI the player's).
bool ExportMovie(const std::string& input, const std::string& output, const ExportSettings& settings,
                 CProgressLine& progress, size_t index, std::string& error)
{
    const ExportFormat format =
        settings.Format != nullptr ? settings.Format->Format : ExportFormatOfPath(output).Format;
    const bool avi = format == ExportFormat::Avi;
    if (!CheckOutputPath(output, {input}, false, error,
                         avi ? "An AVI needs a seekable file." : "The export needs a regular file.",
                         avi ? "Failed to create avi file " + output : ""))
        return false;
    auto movie = std::make_unique<CVidMovie>();
    if (!LoadMovieForTool(*movie, input, error))
        return false;
    if (avi)
        return ExportAvi(*movie, output, settings, progress, index, error);
    return ExportOther(std::move(movie), input, output, settings, format, progress, index, error);
}

// DIR/NAME.EXT for DIR and .../NAME.vid, EXT the format's (avi unless --format says).
std::string OutputInFolder(const std::string& folder, const std::string& input, const ExportSettings& settings)
{
    // ExportBatch calls this only for names that IsVidFileName has accepted, so the four
    // characters cut below are there: "clip.vid" becomes "clip".
    std::string name = FileNameFromPath(input);
    name.erase(name.size() - 4);  // the .vid, which loading has checked
    // Without --format the name gets .avi, and ExportMovie, finding Format null, reads AVI back
    // from that extension, so the two agree.
    const char* extension = settings.Format != nullptr ? settings.Format->Name : "avi";
    return (std::filesystem::path(folder) / (name + "." + extension)).string();
}

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Control characters as C escapes (\n, \t, \xNN), so that no text can
// forge a line of the failure list; with `quoted`, backslashes and double
// quotes too.
std::string Escaped(const std::string& text, bool quoted)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (IsControl(c)) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned char>(c));
            out += code;
        } else if (quoted && (c == '\\' || c == '"'))
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// A movie's name as the failure list starts its line: as it is, or in
// double quotes and escaped when it holds a control character.
std::string ListedName(const std::string& path)
{
    return std::none_of(path.begin(), path.end(), IsControl) ? path : "\"" + Escaped(path, true) + "\"";
}

// Each movie into the folder; goes on past a failure and lists them all at the end.
int ExportBatch(const ExportOptions& options, const ExportSettings& settings)
{
    std::error_code ignored;
    if (!std::filesystem::is_directory(options.Folder, ignored))
        return Failure("\"" + options.Folder + "\" is not a folder.");
    std::vector<std::pair<std::string, std::string>> failures;  // movie, why
    std::map<std::string, std::string> written;  // output -> the movie it came from
    CProgressLine progress(options.Paths.size(), options.Quiet);
    for (size_t i = 0; i < options.Paths.size(); ++i) {
        const std::string& input = options.Paths[i];
        std::string error;
        if (!IsVidFileName(FileNameFromPath(input))) {
            failures.emplace_back(input, kNotVidFileMessage);
            continue;
        }
        const std::string output = OutputInFolder(options.Folder, input, settings);
        // Two movies of one name would write one file; the first keeps it.
        if (const auto earlier = written.find(output); earlier != written.end()) {
            failures.emplace_back(input, "\"" + output + "\" is the export of \"" + earlier->second + "\".");
            continue;
        }
        if (ExportMovie(input, output, settings, progress, i, error))
            written.emplace(output, input);
        else
            failures.emplace_back(input, error);
    }
    progress.End();
    if (failures.empty())
        return kExitOk;
    std::fprintf(stderr, "quenlo-tool: export: %zu of %zu movies failed:\n", failures.size(), options.Paths.size());
    for (const auto& [input, error] : failures)
        std::fprintf(stderr, "  %s: %s\n", ListedName(input).c_str(), Escaped(error, false).c_str());
    return kExitFailed;
}

int RunExport(const ExportOptions& options)
{
    ExportSettings settings;
    settings.Compressor = CompressorById(options.Codec);
    if (settings.Compressor == nullptr)
        return UsageError("export: unknown codec '" + options.Codec + "' (dib, mjpeg or png)");
    uint64_t quality = 0;
    if (!ParseUnsigned(options.Quality, 10000, quality))
        return UsageError("export: quality must be 0 to 10000, got '" + options.Quality + "'");
    settings.Quality = uint32_t(quality);
    uint64_t jobs = 0;
    if (!options.Jobs.empty() && (!ParseUnsigned(options.Jobs, kMostJobs, jobs) || jobs == 0))
        return UsageError("export: jobs must be 1 to " + std::to_string(kMostJobs) + ", got '" + options.Jobs + "'");
    settings.Jobs = uint32_t(jobs);
    if (!options.Format.empty()) {
        settings.Format = ExportFormatByName(options.Format);
        if (settings.Format == nullptr)
            return UsageError("export: unknown format '" + options.Format + "' (avi, webm, mp4 or gif)");
    }
    if (options.Scale < 1 || options.Scale > 8)
        return UsageError("export: scale must be 1 to 8, got " + std::to_string(options.Scale));
    settings.Scale = options.Scale;

    if (!options.Folder.empty()) {
        if (options.Paths.empty())
            return UsageError(UsageLine(kExportCommand));
        return ExportBatch(options, settings);
    }
    if (options.Paths.size() != 2)
        return UsageError(UsageLine(kExportCommand));
    CProgressLine progress(1, options.Quiet);
    std::string error;
    const bool exported = ExportMovie(options.Paths[0], options.Paths[1], settings, progress, 0, error);
    progress.End();
    if (exported)
        return kExitOk;
    // OUT naming a folder is most likely meant as --to's.
    std::error_code ignored;
    if (std::filesystem::is_directory(options.Paths[1], ignored))
        error += " To export into the folder, use --to \"" + options.Paths[1] + "\".";
    return Failure(error);
}

ToolRunner DefineExport(CLI::App& command)
{
    auto options = std::make_shared<ExportOptions>();
    command.add_option("PATHS", options->Paths);
    command
        .add_option("--to", options->Folder,
                    "export each movie named to DIR/NAME.avi (an existing folder; "
                    "the extension is --format's)")
        ->type_name("DIR");
    command.add_option("--format", options->Format, "the file's format (default: OUT's extension; avi for any other)")
        ->type_name("avi|webm|mp4|gif");
    command.add_option("--codec", options->Codec, "the AVI compressor (default dib; see quenlo-tool codecs)")
        ->type_name("dib|mjpeg|png");
    command.add_option("--quality", options->Quality, "for lossy compressors, 0 to 10000 (default 10000)")
        ->type_name("0-10000");
    command.add_option("--jobs", options->Jobs, "threads that compress pictures (default: one per core)")
        ->type_name("N");
    command.add_option("--scale", options->Scale, "WebM and MP4: pictures N times larger, unsmoothed (default 1)")
        ->type_name("1-8");
    command.add_flag("--quiet", options->Quiet, "no progress line");
    return [options] { return RunExport(*options); };
}

}  // namespace

// The usage literals join into one string of three forms, one per line; the fourth literal starts
// with a space because it continues the third form.
const ToolCommand kExportCommand = {
    "export",
    "export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000] [--jobs N]\n"
    "export FILE.vid OUT.webm|OUT.mp4|OUT.gif [--format avi|webm|mp4|gif] [--quality 0-10000] [--scale 1-8]\n"
    "export FILE.vid... --to DIR [--format avi|webm|mp4|gif] [--codec dib|mjpeg|png] [--quality 0-10000]"
    " [--scale 1-8] [--jobs N]",
    "Writes a movie as an AVI file as the player exports it, or as WebM, MP4 or GIF by OUT's extension or --format;"
    " with --to, each movie named into DIR.",
    DefineExport};
