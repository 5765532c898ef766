#include "export/export_job.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>

namespace {

constexpr const char* kCreateFailedMessage = "Failed to create avi file ";
constexpr const char* kCompressionFailedMessage = "Setting avi video compression codec failed - sorry!";
constexpr const char* kWriteFailedMessage = "Failed to write avi file ";

// The AVI's video time unit is one delay tick: 37 / 2205 s = 185 / 11025 s.
constexpr uint32_t kVideoScale = 37;
constexpr uint32_t kVideoRate = 2205;

constexpr WAVEFORMATEX kSoundFormat = {WAVE_FORMAT_PCM, 1, kSamplesPerSecond, kSamplesPerSecond, 1, 8, 0};

// "312.4 MB": decimal units, as file managers and df -H show them.
std::string Amount(uint64_t bytes)
{
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    size_t unit = 0;
    while (value >= 1000 && unit + 1 < std::size(units)) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// The AVI the movie makes: a video sample per tick up to the last frame's,
// a picture at each tick a frame starts on, and the whole track.
AviFilePlan PlanOf(const CVidMovie& movie, uint64_t pictureBytes)
{
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    AviFilePlan plan;
    plan.PictureBytes = pictureBytes;
    for (uint32_t i = 0; i < frames.Count; ++i) {
        if (i == 0 || frames[i].Start / kSamplesPerTick != frames[i - 1].Start / kSamplesPerTick)
            ++plan.Pictures;
    }
    if (frames.Count != 0) {
        plan.VideoSamples = frames[frames.Count - 1].Start / kSamplesPerTick + 1;
        const CMovieFrame& first = frames[0];
        if (first.Track != nullptr && first.Track->Length > first.Start)
            plan.SoundBytes = first.Track->Length - first.Start;
    }
    plan.VideoSampleSeconds = double(kVideoScale) / kVideoRate;
    plan.SoundBytesPerSecond = kSoundFormat.nAvgBytesPerSec;
    return plan;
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
    m_fileName = fileName;
    std::string reason;
    if (!m_output.Begin(fileName, reason)) {
        m_exporting = false;
        return {kCreateFailedMessage + fileName, AVIERR_FILEOPEN, reason};
    }
    // Pictures stored as they are have a known size; compressed ones count
    // as nothing until the compressor is known.
    const uint64_t stored = m_renderer.Info().biSizeImage;
    if (ExportStatus refused = CheckRoom(chosen != nullptr && chosen->fccHandler == comptypeDIB ? stored : 0);
        refused.Result < 0) {
        m_output.Abandon();
        m_exporting = false;
        return refused;
    }
    HRESULT result = m_writer.Open(m_output.TemporaryPath().c_str(), kVideoScale, kVideoRate, &kSoundFormat);
    if (result < 0) {
        const ExportStatus failed = Failed(kCreateFailedMessage, result);
        m_output.Abandon();
        m_exporting = false;
        return failed;
    }

    AVICOMPRESSOPTIONS options = chosen != nullptr ? *chosen : DefaultExportOptions();
    result = m_writer.SetCompression(m_renderer.Bitmap(), &options, chosen == nullptr, nullptr);
    if (result < 0) {
        m_writer.Close();
        m_output.Abandon();
        m_exporting = false;
        return {kCompressionFailedMessage, result};
    }
    if (ExportStatus refused = chosen == nullptr && options.fccHandler == comptypeDIB ? CheckRoom(stored) : ExportStatus {};
        refused.Result < 0) {
        m_writer.Close();
        m_output.Abandon();
        m_exporting = false;
        return refused;
    }

    // The whole track from the first frame's start: the sound after the
    // last frame and the silence filler included.
    const CMovieFrame& first = frames[0];
    if (first.Track != nullptr && first.Track->Length > first.Start) {
        // The movie's track stays as it is until the file is closed.
        result = m_writer.WriteSound(first.Track->Data + first.Start, first.Track->Length - first.Start, true);
        if (result < 0)
            return Abandon(result);
    }
    m_nextTick = 0;
    m_allHandedOver = false;
    RenderTick();
    m_position = m_renderer.Position();
    StartWorkers(options);
    return {};
}

ExportStatus CExportJob::CheckRoom(uint64_t pictureBytes) const
{
    const AviFilePlan plan = PlanOf(*m_movie, pictureBytes);
    const std::string refused = kCreateFailedMessage + m_fileName + ": it would ";
    // Positions in the file are 32-bit.
    if (plan.VideoSamples > uint64_t(INT32_MAX))
        return {refused + "need " + std::to_string(plan.VideoSamples) + " video samples, one a tick, more than the "
                    + std::to_string(INT32_MAX) + " an AVI stream counts.",
                AVIERR_BADSIZE};
    const uint64_t bytes = AviLeastFileBytes(plan);
    const std::string take = refused + "take at least " + Amount(bytes) + " (" + std::to_string(bytes) + " bytes)";
    const uint64_t room = AviRoomBytes(plan.SoundBytes != 0 ? 2 : 1, std::max<uint64_t>(pictureBytes, kSoundFormat.nAvgBytesPerSec));
    if (bytes > room)
        return {take + ", more than the " + Amount(room) + " an AVI file can index.", AVIERR_BADSIZE};
    uint64_t free = 0;
    if (m_output.FreeBytes(free) && bytes > free)
        return {take + ", more than the " + Amount(free) + " free on its file system.", AVIERR_BADSIZE};
    return {};
}

bool CExportJob::StartWorkers(const AVICOMPRESSOPTIONS& options)
{
    if (m_renderer.Bitmap() == nullptr || m_renderer.Surface().Bits() == nullptr)
        return false;
    // Stored pictures need no compressing: they go straight to the file
    // from the 24-bit picture, which one thread makes while the last is written.
    if (options.fccHandler == comptypeDIB) {
        m_renderer.SetConverting(false);
        auto render = [this] {
            uint32_t tick = 0;
            m_renderer.NextFrame(tick);
            m_nextTick = tick;
            RenderTick();
            return m_renderer.TakeChangedRows();
        };
        if (m_converter.Start(*m_renderer.Section(), m_renderer.Surface(), render))
            return true;
        m_renderer.SetConverting(true);
        return false;
    }
    const uint32_t count = m_workers != 0 ? m_workers : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<IAviCompressor>> compressors;
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<IAviCompressor> compressor = MakeAviCompressor(options.fccHandler, options.dwQuality);
        BITMAPINFOHEADER format {};
        if (!compressor || compressor->Begin(m_renderer.Info(), format) != AVIERR_OK)
            return false;
        compressors.push_back(std::move(compressor));
    }
    // The workers get the 8-bit picture and its colours and make the 24-bit
    // picture themselves: the driving thread only decodes.
    const CPictureSurface& surface = m_renderer.Surface();
    const size_t pixelBytes = size_t(surface.Stride()) * surface.Height();
    const uint32_t width = surface.Width();
    const uint32_t height = surface.Height();
    const size_t sourceStride = surface.Stride();
    const size_t stride = DibStride(width, 24);
    auto prepare = [=](const uint8_t* input, uint8_t* picture) {
        RGBQUAD colours[256];
        std::memcpy(colours, input + pixelBytes, sizeof colours);
        ConvertRowsTo24Bit(input, sourceStride, colours, width, height, 0, height, picture, stride);
    };
    if (!m_pool.Start(std::move(compressors), pixelBytes + 256 * sizeof(RGBQUAD), m_renderer.Info().biSizeImage,
                      prepare, m_sampleDone))
        return false;
    m_renderer.SetConverting(false);
    return true;
}

void CExportJob::StopWorkers()
{
    m_pool.Stop();
    m_converter.Stop();
    m_renderer.SetConverting(true);
}

void CExportJob::RenderTick()
{
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    uint32_t tick = 0;
    while (m_renderer.Position() + 1 < frames.Count
           && frames[m_renderer.Position() + 1].Start / kSamplesPerTick == m_nextTick)
        m_renderer.NextFrame(tick);
}

ExportProgress CExportJob::Step(bool wait)
{
    if (m_exporting && m_pool.IsRunning()) {
        const ExportProgress progress = StepWithWorkers(wait);
        m_position = m_renderer.Position();
        return progress;
    }
    return StepHere();
}

ExportProgress CExportJob::StepWithWorkers(bool wait)
{
    ExportProgress progress;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        bool moved = false;
        CCompressionPool::Sample sample;
        while (m_pool.Oldest(sample)) {
            HRESULT result = sample.Result;
            if (result >= 0)
                result = m_writer.WriteSample(sample.Bytes, sample.Size, sample.Position);
            if (result < 0) {
                progress.Status = Abandon(result);
                return progress;
            }
            m_pool.Release();
            moved = true;
        }
        while (!m_allHandedOver) {
            uint8_t* input = m_pool.InputToFill();
            if (input == nullptr)
                break;
            RenderTick();
            const CPictureSurface& surface = m_renderer.Surface();
            const size_t pixelBytes = size_t(surface.Stride()) * surface.Height();
            std::memcpy(input, surface.Bits(), pixelBytes);
            std::memcpy(input + pixelBytes, surface.ColorTable(), 256 * sizeof(RGBQUAD));
            m_pool.Submit(int32_t(m_nextTick));
            uint32_t tick = 0;
            if (m_renderer.NextFrame(tick))
                m_nextTick = tick;
            else
                m_allHandedOver = true;
            moved = true;
            if (!wait && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(kStepMilliseconds))
                break;
        }
        if (m_allHandedOver && m_pool.InFlight() == 0) {
            StopWorkers();
            progress.Done = true;
            return progress;
        }
        if (moved || !wait) {
            progress.NextTick = m_pool.InFlight() != 0 ? uint32_t(m_pool.OldestPosition()) : m_nextTick;
            progress.Waiting = !moved;
            return progress;
        }
        m_pool.WaitForOldest();
    }
}

ExportProgress CExportJob::StepHere()
{
    ExportProgress progress;
    const CGrowArray<CMovieFrame>& frames = m_movie->Frames();
    // The picture at m_nextTick: the renderer and m_nextTick are this
    // thread's again once the converter gave it.
    const HBITMAP picture = m_converter.IsRunning() ? m_converter.Wait() : m_renderer.Bitmap();
    if (!m_exporting || m_renderer.Position() >= frames.Count) {
        progress.Done = true;
        return progress;
    }
    const int32_t position = int32_t(m_nextTick);
    const bool more = m_renderer.Position() + 1 < frames.Count;
    if (more)
        progress.NextTick = frames[m_renderer.Position() + 1].Start / kSamplesPerTick;
    else
        progress.Done = true;
    m_position = more ? m_renderer.Position() + 1 : frames.Count;
    HRESULT result = 0;
    if (m_converter.IsRunning()) {
        // The next picture is made while this one is written.
        if (more) {
            m_converter.Next();
        } else {
            uint32_t tick = 0;
            m_renderer.NextFrame(tick);   // to the end: the next step reports Done
        }
        result = m_writer.WriteFrame(picture, position);
    } else {
        result = m_writer.WriteFrame(picture, position);
        uint32_t tick = 0;
        if (result >= 0 && m_renderer.NextFrame(tick)) {
            m_nextTick = tick;
            RenderTick();
        }
    }
    if (result < 0) {
        progress = {};
        progress.Status = Abandon(result);
    }
    return progress;
}

ExportStatus CExportJob::Finish()
{
    if (!m_exporting)
        return {};
    m_exporting = false;
    StopWorkers();
    const HRESULT result = m_writer.Close();
    m_renderer.Rewind();
    m_position = 0;
    if (result < 0) {
        const ExportStatus failed = Failed(kWriteFailedMessage, result);
        m_output.Abandon();
        return failed;
    }
    std::string reason;
    if (!m_output.Commit(reason))
        return {kWriteFailedMessage + m_fileName, AVIERR_FILEWRITE, reason};
    return {};
}

void CExportJob::Cancel()
{
    if (m_exporting)
        Abandon(AVIERR_ERROR);
}

ExportStatus CExportJob::Abandon(HRESULT result)
{
    StopWorkers();
    m_writer.Close();
    const ExportStatus failed = Failed(kWriteFailedMessage, result);
    m_output.Abandon();
    m_renderer.Rewind();
    m_position = 0;
    m_exporting = false;
    return failed;
}

ExportStatus CExportJob::Failed(const char* message, HRESULT result) const
{
    const int error = m_writer.WriteError();
    return {message + m_fileName, result, error != 0 ? SystemReason(error) : std::string()};
}
