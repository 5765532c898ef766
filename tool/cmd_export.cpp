// quenlo-tool export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000]
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include <unistd.h>

#include "export/export_job.h"
#include "platform/avifile/compressors.h"
#include "tool/tool.h"

namespace {

const AviCompressorInfo* CompressorById(const std::string& id)
{
    for (const AviCompressorInfo& info : AviCompressors()) {
        if (id == info.Id)
            return &info;
    }
    return nullptr;
}

// "[#########           ]  123/456 frames  27%" on one line, redrawn.
class CProgressBar
{
public:
    explicit CProgressBar(uint32_t total) : m_total(total), m_shown(isatty(STDERR_FILENO) == 1) {}

    void Show(uint32_t done, bool force)
    {
        if (!m_shown)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - m_last < std::chrono::milliseconds(100))
            return;
        m_last = now;
        constexpr uint32_t kWidth = 30;
        const uint32_t percent = m_total != 0 ? uint32_t(uint64_t(done) * 100 / m_total) : 100;
        const uint32_t filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%s%s] %5u/%u frames %3u%%", std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, ' ').c_str(), done, m_total, percent);
        std::fflush(stderr);
    }
    void End()
    {
        if (m_shown)
            std::fputc('\n', stderr);
    }

private:
    uint32_t m_total;
    bool m_shown;
    std::chrono::steady_clock::time_point m_last {};
};

struct ExportOptions
{
    std::vector<std::string> Paths;  // FILE.vid OUT.avi
    std::string Codec = "dib";
    std::string Quality = "10000";
};

int RunExport(const ExportOptions& options)
{
    const AviCompressorInfo* compressor = CompressorById(options.Codec);
    if (compressor == nullptr)
        return UsageError("export: unknown codec '" + options.Codec + "' (dib, mjpeg or png)");
    uint64_t quality = 0;
    if (!ParseUnsigned(options.Quality, 10000, quality))
        return UsageError("export: quality must be 0 to 10000, got '" + options.Quality + "'");
    const std::vector<std::string>& paths = options.Paths;
    if (paths.size() != 2)
        return UsageError(UsageLine(kExportCommand));

    CVidMovie movie;
    if (!LoadMovieForTool(movie, paths[0]))
        return kExitFailed;
    CExportJob job(movie);
    AVICOMPRESSOPTIONS compress = DefaultExportOptions();
    compress.fccType = ICTYPE_VIDEO;
    compress.fccHandler = compressor->Handler;
    compress.dwQuality = uint32_t(quality);
    const ExportStatus begun = job.BeginExport(paths[1], &compress);
    if (begun.Result < 0)
        return Failure(begun.Message);

    const uint32_t frames = movie.Frames().Count;
    CProgressBar bar(frames);
    bar.Show(0, true);
    for (;;) {
        const ExportProgress progress = job.Step();
        if (progress.Status.Result < 0) {
            bar.End();
            return Failure(progress.Status.Message);
        }
        if (progress.Done)
            break;
        bar.Show(job.Renderer().Position(), false);
    }
    const ExportStatus finished = job.Finish();
    bar.Show(frames, true);
    bar.End();
    if (finished.Result < 0)
        return Failure(finished.Message);
    return kExitOk;
}

ToolRunner DefineExport(CLI::App& command)
{
    auto options = std::make_shared<ExportOptions>();
    command.add_option("FILE.vid OUT.avi", options->Paths);
    command.add_option("--codec", options->Codec, "the compressor (default dib; see quenlo-tool codecs)")
        ->type_name("dib|mjpeg|png");
    command.add_option("--quality", options->Quality, "for lossy compressors, 0 to 10000 (default 10000)")
        ->type_name("0-10000");
    return [options] { return RunExport(*options); };
}

} // namespace

const ToolCommand kExportCommand = {"export", "export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000]",
                                    "Writes a movie as an AVI file, as the player exports it.", DefineExport};
