// quenlo-tool export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000] [--jobs N]
// quenlo-tool export FILE.vid... --to DIR [--codec ...] [--quality ...] [--jobs N]
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>


#include "export/export_job.h"
#include "platform/avifile/compressors.h"
#include "tool/files.h"
#include "tool/progress_line.h"
#include "tool/tool.h"
#include "vid/load_messages.h"

namespace {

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
    std::vector<std::string> Paths;  // FILE.vid OUT.avi, or with --to the movies
    std::string Folder;              // --to
    std::string Codec = "dib";
    std::string Quality = "10000";
    std::string Jobs;                // empty: one per core
};

struct ExportSettings
{
    const AviCompressorInfo* Compressor = nullptr;
    uint32_t Quality = 0;
    uint32_t Jobs = 0;               // compressing threads; 0: one per core
};

// Far more threads than any machine has cores only costs memory.
constexpr uint64_t kMostJobs = 256;

// Exports one movie as the player does, showing it as movie `index` of the
// progress line. On failure false, with the player's message in `error`.
bool ExportMovie(const std::string& input, const std::string& output, const ExportSettings& settings,
                 CProgressLine& progress, size_t index, std::string& error)
{
    if (!CheckOutputPath(output, {input}, false, error, "An AVI needs a seekable file.",
                         "Failed to create avi file " + output))
        return false;
    CVidMovie movie;
    if (!LoadMovieForTool(movie, input, error))
        return false;
    CExportJob job(movie);
    job.SetWorkers(settings.Jobs);
    AVICOMPRESSOPTIONS compress = DefaultExportOptions();
    compress.fccType = ICTYPE_VIDEO;
    compress.fccHandler = settings.Compressor->Handler;
    compress.dwQuality = settings.Quality;
    const ExportStatus begun = job.BeginExport(output, &compress);
    if (begun.Result < 0) {
        error = WithReason(begun.Message, begun.Reason);
        return false;
    }
    const uint32_t frames = movie.Frames().Count;
    progress.Show(index, 0, frames, true);
    for (;;) {
        const ExportProgress step = job.Step();
        if (step.Status.Result < 0) {
            error = WithReason(step.Status.Message, step.Status.Reason);
            return false;
        }
        if (step.Done)
            break;
        progress.Show(index, job.Renderer().Position(), frames, false);
    }
    const ExportStatus finished = job.Finish();
    if (finished.Result < 0) {
        error = WithReason(finished.Message, finished.Reason);
        return false;
    }
    progress.Show(index, frames, frames, true);
    return true;
}

// DIR/NAME.avi for DIR and .../NAME.vid.
std::string OutputInFolder(const std::string& folder, const std::string& input)
{
    std::string name = FileNameFromPath(input);
    name.erase(name.size() - 4);  // the .vid, which loading has checked
    return (std::filesystem::path(folder) / (name + ".avi")).string();
}

// Each movie into the folder; goes on past a failure and lists them all at the end.
int ExportBatch(const ExportOptions& options, const ExportSettings& settings)
{
    std::error_code ignored;
    if (!std::filesystem::is_directory(options.Folder, ignored))
        return Failure("\"" + options.Folder + "\" is not a folder.");
    std::vector<std::string> failures;
    std::map<std::string, std::string> written;  // output -> the movie it came from
    CProgressLine progress(options.Paths.size());
    for (size_t i = 0; i < options.Paths.size(); ++i) {
        const std::string& input = options.Paths[i];
        std::string error;
        if (!IsVidFileName(FileNameFromPath(input))) {
            failures.push_back(input + ": " + kNotVidFileMessage);
            continue;
        }
        const std::string output = OutputInFolder(options.Folder, input);
        // Two movies of one name would write one file; the first keeps it.
        if (const auto earlier = written.find(output); earlier != written.end()) {
            failures.push_back(input + ": \"" + output + "\" is the export of \"" + earlier->second + "\".");
            continue;
        }
        if (ExportMovie(input, output, settings, progress, i, error))
            written.emplace(output, input);
        else
            failures.push_back(input + ": " + error);
    }
    progress.End();
    if (failures.empty())
        return kExitOk;
    std::fprintf(stderr, "quenlo-tool: export: %zu of %zu movies failed:\n", failures.size(), options.Paths.size());
    for (const std::string& failure : failures)
        std::fprintf(stderr, "  %s\n", failure.c_str());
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

    if (!options.Folder.empty()) {
        if (options.Paths.empty())
            return UsageError(UsageLine(kExportCommand));
        return ExportBatch(options, settings);
    }
    if (options.Paths.size() != 2)
        return UsageError(UsageLine(kExportCommand));
    CProgressLine progress(1);
    std::string error;
    const bool exported = ExportMovie(options.Paths[0], options.Paths[1], settings, progress, 0, error);
    progress.End();
    return exported ? kExitOk : Failure(error);
}

ToolRunner DefineExport(CLI::App& command)
{
    auto options = std::make_shared<ExportOptions>();
    command.add_option("FILE.vid OUT.avi", options->Paths);
    command.add_option("--to", options->Folder, "export each movie named to DIR/NAME.avi (an existing folder)")
        ->type_name("DIR");
    command.add_option("--codec", options->Codec, "the compressor (default dib; see quenlo-tool codecs)")
        ->type_name("dib|mjpeg|png");
    command.add_option("--quality", options->Quality, "for lossy compressors, 0 to 10000 (default 10000)")
        ->type_name("0-10000");
    command.add_option("--jobs", options->Jobs, "threads that compress pictures (default: one per core)")
        ->type_name("N");
    return [options] { return RunExport(*options); };
}

} // namespace

const ToolCommand kExportCommand = {
    "export", "export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000] [--jobs N]\n"
              "export FILE.vid... --to DIR [--codec dib|mjpeg|png] [--quality 0-10000] [--jobs N]",
    "Writes a movie as an AVI file, as the player exports it; with --to, each movie named into DIR.", DefineExport};
