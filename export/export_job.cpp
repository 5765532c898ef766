#include "export/export_job.h"

#include <filesystem>

namespace {

constexpr const char* kCreateFailedMessage = "Failed to create avi file ";
constexpr const char* kCompressionFailedMessage = "Setting avi video compression codec failed - sorry!";
constexpr const char* kWriteFailedMessage = "Failed to write avi file ";

// The AVI's video time unit is one delay tick: 37 / 2205 s = 185 / 11025 s.
constexpr uint32_t kVideoScale = 37;
constexpr uint32_t kVideoRate = 2205;

constexpr WAVEFORMATEX kSoundFormat = {WAVE_FORMAT_PCM, 1, kSamplesPerSecond, kSamplesPerSecond, 1, 8, 0};

void DeleteFile(const std::string& path)
{
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace

AVICOMPRESSOPTIONS DefaultExportOptions()
{
    AVICOMPRESSOPTIONS options {};
    options.dwQuality = 10000;
    return options;
}

CExportJob::CExportJob(const CVidMovie& movie) : m_movie(&movie), m_renderer(movie)
{
}

ExportStatus CExportJob::BeginExport(const std::string& fileName, const AVICOMPRESSOPTIONS* chosen)
{
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    // Nothing to write, an export under way (this may be called again from
    // within the options dialog), or the AVI would overwrite the very movie
    // being read: refuse before anything is opened or truncated.
    if (m_exporting)
        return {kCreateFailedMessage + fileName, AVIERR_ERROR};
    if (frames.Count == 0)
        return {kCreateFailedMessage + fileName, AVIERR_NODATA};
    if (m_movie->File().IsSameFile(fileName.c_str()))
        return {kCreateFailedMessage + fileName, AVIERR_FILEOPEN};

    m_exporting = true;
    HRESULT result = m_writer.Open(fileName.c_str(), kVideoScale, kVideoRate, &kSoundFormat);
    if (result < 0) {
        m_exporting = false;
        return {kCreateFailedMessage + fileName, result};
    }
    m_fileName = fileName;

    AVICOMPRESSOPTIONS options = chosen != nullptr ? *chosen : DefaultExportOptions();
    result = m_writer.SetCompression(m_renderer.Bitmap(), &options, chosen == nullptr, nullptr);
    if (result < 0) {
        m_writer.Close();
        DeleteFile(fileName);
        m_exporting = false;
        return {kCompressionFailedMessage, result};
    }

    // The whole track from the first frame's start: the sound after the
    // last frame and the silence filler included.
    const CMovieFrame& first = frames[0];
    if (first.Track != nullptr && first.Track->Length > first.Start) {
        result = m_writer.WriteSound(first.Track->Data + first.Start, first.Track->Length - first.Start);
        if (result < 0)
            return Abandon(result);
    }
    m_nextTick = 0;
    return {};
}

ExportProgress CExportJob::Step()
{
    ExportProgress progress;
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    if (!m_exporting || m_renderer.Position() >= frames.Count) {
        progress.Done = true;
        return progress;
    }
    // Frames that share this tick are all decoded; the picture after the
    // last of them is the one written there.
    uint32_t tick = 0;
    while (m_renderer.Position() + 1 < frames.Count
           && frames[m_renderer.Position() + 1].Start / kSamplesPerTick == m_nextTick)
        m_renderer.NextFrame(tick);

    const HRESULT result = m_writer.WriteFrame(m_renderer.Bitmap(), int32_t(m_nextTick));
    if (result < 0) {
        progress.Status = Abandon(result);
        return progress;
    }
    if (m_renderer.NextFrame(tick)) {
        m_nextTick = tick;
        progress.NextTick = tick;
    } else {
        progress.Done = true;
    }
    return progress;
}

ExportStatus CExportJob::Finish()
{
    if (!m_exporting)
        return {};
    m_exporting = false;
    const HRESULT result = m_writer.Close();
    m_renderer.Rewind();
    if (result < 0) {
        DeleteFile(m_fileName);
        return {kWriteFailedMessage + m_fileName, result};
    }
    return {};
}

ExportStatus CExportJob::Abandon(HRESULT result)
{
    m_writer.Close();
    DeleteFile(m_fileName);
    m_renderer.Rewind();
    m_exporting = false;
    return {kWriteFailedMessage + m_fileName, result};
}
