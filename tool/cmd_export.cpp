// quenlo-tool export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000]
#include <chrono>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "export/export_job.h"
#include "platform/avifile/compressors.h"
#include "tool/tool.h"

namespace {

constexpr const char* kUsage = "usage: quenlo-tool export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000]";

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

} // namespace

int RunExport(const ToolArgs& args)
{
    std::vector<std::string> paths;
    const AviCompressorInfo* compressor = &AviCompressors()[0];
    uint64_t quality = 10000;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--codec" || arg == "--quality") {
            if (i + 1 == args.size())
                return UsageError(arg + " needs a value\n" + kUsage);
            const std::string& value = args[++i];
            if (arg == "--codec") {
                compressor = CompressorById(value);
                if (compressor == nullptr)
                    return UsageError("export: unknown codec '" + value + "' (dib, mjpeg or png)");
            } else if (!ParseUnsigned(value, 10000, quality)) {
                return UsageError("export: quality must be 0 to 10000, got '" + value + "'");
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return UsageError("export: unknown option '" + arg + "'\n" + kUsage);
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 2)
        return UsageError(kUsage);

    CVidMovie movie;
    if (!LoadMovieForTool(movie, paths[0]))
        return kExitFailed;
    CExportJob job(movie);
    AVICOMPRESSOPTIONS options = DefaultExportOptions();
    options.fccType = ICTYPE_VIDEO;
    options.fccHandler = compressor->Handler;
    options.dwQuality = uint32_t(quality);
    const ExportStatus begun = job.BeginExport(paths[1], &options);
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
