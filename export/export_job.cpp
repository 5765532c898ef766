/*
 * Drives an AVI export through an output file that stays temporary until the end, a writer that
 * fills it and a picture source that borrows the renderer. Beginning checks the room, opens the
 * writer, sets the compressor, writes the sound and only then hands the renderer over. Stepping
 * passes pictures from source to writer, and finishing closes the file before it takes its name.
 * However the export ends, the renderer comes back from the source first, since the rewind for the
 * next export needs it.
 */
#include "export/export_job.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// The file name is appended to this and to the write message, hence the trailing space.
constexpr const char* kCreateFailedMessage = "Failed to create avi file ";
constexpr const char* kCompressionFailedMessage = "Setting avi video compression codec failed - sorry!";
constexpr const char* kWriteFailedMessage = "Failed to write avi file ";

// The AVI's video time unit is one delay tick: 37 / 2205 s = 185 / 11025 s.
constexpr uint32_t kVideoScale = 37;
constexpr uint32_t kVideoRate = 2205;

// One channel of one byte per sample, so bytes per second equal samples per second and a length in
// samples is also one in bytes.
constexpr WAVEFORMATEX kSoundFormat = {WAVE_FORMAT_PCM, 1, kSamplesPerSecond, kSamplesPerSecond, 1, 8, 0};

// "312.4 MB": decimal units, as file managers and df -H show them.
std::string Amount(uint64_t bytes)
{
    const char* const units[] = {"kB", "MB", "GB", "TB", "PB"};
    // Starting at kB, 500 bytes read "0.5 kB"; the loop below stops at PB however large the value.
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
        // Starts 0, 100 and 740 lie on ticks 0, 0 and 4: two pictures but five video samples, as
        // the ticks between count too. Only neighbours are compared, which relies on the frames
        // being in start order.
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

}  // namespace

AVICOMPRESSOPTIONS DefaultExportOptions()
{
    AVICOMPRESSOPTIONS options {};
    // 10000 is the top of the Video for Windows quality scale.
    options.dwQuality = 10000;
    return options;
}

CExportJob::CExportJob(const CVidMovie& movie)
    : m_movie(&movie), m_renderer(std::make_unique<CFrameRenderer>(movie)) { }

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

    // Set before the options dialog can open, so that a nested call is refused above. m_source is
    // still null then, so a Step made meanwhile writes nothing.
    m_exporting = true;
    m_fileName = fileName;
    std::string reason;
    if (!m_output.Begin(fileName, reason)) {
        m_exporting = false;
        return {kCreateFailedMessage + fileName, AVIERR_FILEOPEN, reason};
    }
    // Pictures stored as they are have a known size; compressed ones count
    // as nothing until the compressor is known.
    const uint64_t stored = m_renderer->Info().biSizeImage;
    // With `chosen` null the compressor is still to be picked, so this first check counts pictures
    // as 0 bytes and can refuse only what would not fit in any case.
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

    // A copy, because the dialog's choice comes back in it: the check below and StartSource both
    // read the handler from here.
    AVICOMPRESSOPTIONS options = chosen != nullptr ? *chosen : DefaultExportOptions();
    result = m_writer.SetCompression(m_renderer->Bitmap(), &options, chosen == nullptr, nullptr);
    if (result < 0) {
        m_writer.Close();
        m_output.Abandon();
        m_exporting = false;
        return {kCompressionFailedMessage, result};
    }
    // Only a "DIB " picked in the dialog needs this second check; a given one was checked at full
    // picture size above. The file is open by now, so the writer is closed before the output is
    // abandoned.
    if (ExportStatus refused =
            chosen == nullptr && options.fccHandler == comptypeDIB ? CheckRoom(stored) : ExportStatus {};
        refused.Result < 0) {
        m_writer.Close();
        m_output.Abandon();
        m_exporting = false;
        return refused;
    }

    // The whole track from the first frame's start: the sound after the
    // last frame and the silence filler included.
    const CMovieFrame& first = frames[0];
    // The comparison also keeps the unsigned subtraction from wrapping when the track ends before
    // the first frame starts.
    if (first.Track != nullptr && first.Track->Length > first.Start) {
        // The movie's track stays as it is until the file is closed.
        result = m_writer.WriteSound(first.Track->Data + first.Start, first.Track->Length - first.Start, true);
        if (result < 0)
            return Abandon(result);
    }
    // Tick 0 is rendered and the position read while the job still owns the renderer; StartSource
    // may move it to another thread.
    RenderTick(*m_renderer, 0);
    m_position = m_renderer->Position();
    StartSource(options);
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
    // The second argument is the larger of a picture and one second of sound, so it is 11025 when
    // the picture size is unknown.
    const uint64_t room =
        AviRoomBytes(plan.SoundBytes != 0 ? 2 : 1, std::max<uint64_t>(pictureBytes, kSoundFormat.nAvgBytesPerSec));
    if (bytes > room)
        return {take + ", more than the " + Amount(room) + " an AVI file can index.", AVIERR_BADSIZE};
    uint64_t free = 0;
    // When the free space can't be determined this check is skipped and the export goes ahead.
    if (m_output.FreeBytes(free) && bytes > free)
        return {take + ", more than the " + Amount(free) + " free on its file system.", AVIERR_BADSIZE};
    return {};
}

void CExportJob::StartSource(const AVICOMPRESSOPTIONS& options)
{
    if (m_renderer->Bitmap() != nullptr && m_renderer->Surface().Bits() != nullptr) {
        if (options.fccHandler == comptypeDIB) {
            auto converter = std::make_unique<CConverterSource>(std::move(m_renderer));
            if (converter->Start()) {
                m_source = std::move(converter);
                return;
            }
            // Start failed, but the source already owns the renderer: Stop hands it back so that
            // the inline source below can take it.
            m_renderer = converter->Stop();
        } else {
            auto pool = std::make_unique<CPoolSource>(std::move(m_renderer));
            if (pool->Start(options, m_workers, m_sampleDone)) {
                m_source = std::move(pool);
                return;
            }
            m_renderer = pool->Stop();
        }
    }
    m_source = std::make_unique<CInlineSource>(std::move(m_renderer));
}

void CExportJob::StopSource()
{
    // May run twice in one export, at the last Step and again in Finish; the second call finds no
    // source and leaves m_renderer alone.
    if (m_source) {
        m_renderer = m_source->Stop();
        m_source.reset();
    }
}

ExportProgress CExportJob::Step(bool wait)
{
    ExportProgress progress;
    if (!m_exporting || !m_source) {
        progress.Done = true;
        return progress;
    }
    // Fixed once, before the loop, so that further rounds don't extend the time Prepare is given.
    const auto deadline = IPictureSource::Clock::now() + std::chrono::milliseconds(kStepMilliseconds);
    for (;;) {
        bool moved = false;
        ExportPicture picture;
        while (m_source->Next(picture)) {
            HRESULT result = picture.Result;
            // A picture that failed in the source skips the writer, and its error ends the export
            // just as a write error does.
            if (result >= 0)
                result = picture.Bitmap != nullptr ? m_writer.WriteFrame(picture.Bitmap, picture.Tick)
                                                   : m_writer.WriteSample(picture.Bytes, picture.Size, picture.Tick);
            if (result < 0) {
                progress.Status = Abandon(result);
                return progress;
            }
            // Released only after the write, which reads the picture's bitmap or bytes.
            m_source->Release();
            moved = true;
        }
        if (m_source->Prepare(wait, deadline))
            moved = true;
        // Read before the check for the end, as StopSource leaves no source to ask.
        m_position = m_source->Position();
        if (m_source->Ended()) {
            StopSource();
            progress.Done = true;
            return progress;
        }
        // Without `wait` one round is enough, and Waiting tells the caller that it moved nothing.
        // With `wait` an idle round blocks below and then tries again.
        if (moved || !wait) {
            progress.NextTick = m_source->NextTick();
            progress.Waiting = !moved;
            return progress;
        }
        m_source->Wait();
    }
}

ExportStatus CExportJob::Finish()
{
    // A failed Step has already ended the export, so Finish then returns an empty status: the
    // failure is reported by Step alone.
    if (!m_exporting)
        return {};
    m_exporting = false;
    StopSource();
    const HRESULT result = m_writer.Close();
    // Rewound before the result is looked at, so the job can begin again even when the file could
    // not be completed.
    m_renderer->Rewind();
    m_position = 0;
    if (result < 0) {
        const ExportStatus failed = Failed(kWriteFailedMessage, result);
        m_output.Abandon();
        return failed;
    }
    std::string reason;
    // The target's name is touched only here, after the writer has closed without an error.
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
    // The order matters: the source stops first, which gives back the renderer that Rewind needs,
    // and the writer closes before its file is removed. Failed comes after Close, so it also sees
    // a write error noted while closing.
    StopSource();
    m_writer.Close();
    const ExportStatus failed = Failed(kWriteFailedMessage, result);
    m_output.Abandon();
    m_renderer->Rewind();
    m_position = 0;
    m_exporting = false;
    return failed;
}

ExportStatus CExportJob::Failed(const char* message, HRESULT result) const
{
    // Zero means that no write error was noted, and the reason stays empty.
    const int error = m_writer.WriteError();
    return {message + m_fileName, result, error != 0 ? SystemReason(error) : std::string()};
}
