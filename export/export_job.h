#pragma once
// Writes the loaded movie into one AVI file, one frame per Step: every
// frame as a 24-bit picture at the video sample of its start tick (Start /
// 185), and the whole sound track as 8-bit mono PCM at 11025 Hz. The file
// is whole or absent: it is written as a hidden temporary file beside the
// target (see COutputFile) and takes the target's name only in Finish; a
// failed or abandoned export removes it, leaving any file there as it was.
//
// Calling order: BeginExport; when it succeeded, Step until it reports Done
// (or a failure, which has already ended the export); then Finish.
#include <cstdint>
#include <functional>
#include <string>

#include "export/avi_writer.h"
#include "export/picture_source.h"
#include "platform/output_file.h"
#include "playback/frame_renderer.h"
#include "vid/movie.h"

struct ExportStatus
{
    std::string Message;  // the error box text; empty on success
    HRESULT Result = 0;
    std::string Reason = {};  // the system's reason for a failure, when it gave one
};

struct ExportProgress
{
    ExportStatus Status;  // Result negative: the export failed and has ended, nothing is left of it
    bool Done = false;  // the last frame is written: call Finish
    uint32_t NextTick = 0;  // while not done: the tick the next frame is written at
    bool Waiting = false;  // Step without waiting: nothing to do until a sample is done
};

// The compressor choice the export dialog starts from.
AVICOMPRESSOPTIONS DefaultExportOptions();

class CExportJob
{
public:
    // Renders the movie's first frame at once. The movie must outlive the job.
    explicit CExportJob(const CVidMovie& movie);
    CExportJob(const CExportJob&) = delete;
    CExportJob& operator=(const CExportJob&) = delete;
    virtual ~CExportJob() = default;

    // Opens the AVI, sets the compressor and writes the sound track. With
    // `chosen` null the user picks the compressor in the installed options
    // dialog (seeded from DefaultExportOptions); otherwise `chosen` is used
    // without asking. Refused, with nothing opened or truncated, while an
    // export is in progress, for a movie without frames and for a path
    // that names the movie file itself, and (before anything is written)
    // when the file would not fit the target's free space or an AVI's index.
    ExportStatus BeginExport(const std::string& fileName, const AVICOMPRESSOPTIONS* chosen = nullptr);
    // Compressors that compress (all but "DIB ") run on this many worker
    // threads, one picture each at a time; 0, the default, means one per
    // core ("DIB " pictures are converted on one thread whatever the
    // count). Set before BeginExport. The file is the same whatever the count.
    void SetWorkers(uint32_t workers) { m_workers = workers; }
    // Called on a worker thread each time a compressed sample is done (to
    // wake a driver that got Waiting); set before BeginExport.
    void SetSampleDone(std::function<void()> done) { m_sampleDone = std::move(done); }

    // Moves the export on; outside an export it does nothing and reports
    // Done. Pictures come in order from the export's picture source (see
    // picture_source.h): without compressing workers each Step writes one
    // frame; with them it writes, in order, every sample the workers have
    // done and hands them new pictures (with `wait` false, for about
    // kStepMilliseconds at most). With `wait` it blocks until there is
    // something to do; without, it reports Waiting.
    ExportProgress Step(bool wait = true);
    // Completes the file and rewinds to the first frame; reports a file
    // that could not be completed (and is then deleted).
    ExportStatus Finish();

    // Ends an export under way without completing it: the file written so
    // far is removed, a file at the target's name stays as it was.
    void Cancel();

    bool IsExporting() const { return m_exporting; }
    // The movie has a frame to write: BeginExport refuses one without.
    bool HasFrames() const { return m_movie->Frames().Count != 0; }
    // The file being written while exporting: the hidden temporary one.
    const std::string& WritingPath() const { return m_output.TemporaryPath(); }
    // Its picture and position are not to be read while an uncompressed
    // export is under way: it renders on a thread of its own between steps.
    const CFrameRenderer& Renderer() const { return m_source ? m_source->Renderer() : *m_renderer; }
    // Entries of the frame table rendered so far: how far the export has come.
    uint32_t Position() const { return m_position; }

    static constexpr int kStepMilliseconds = 4;

private:
    // Ends a failed export: closes and removes the file, rewinds.
    ExportStatus Abandon(HRESULT result);
    // Gives the renderer to the source for the chosen compressor: workers
    // that compress, for "DIB " the thread that converts pictures, or, when
    // those can't be had, the calling thread.
    void StartSource(const AVICOMPRESSOPTIONS& options);
    // Takes the renderer back from the source, which ends.
    void StopSource();
    // Refuses, before anything is written, an AVI that would not fit the
    // target's file system or what an AVI file indexes, saying how large it
    // would be; `pictureBytes` is each picture's size, 0 when not known.
    ExportStatus CheckRoom(uint64_t pictureBytes) const;
    // The failure's status, with the system's reason when one was noted.
    ExportStatus Failed(const char* message, HRESULT result) const;

    const CVidMovie* m_movie;
    CAviWriter m_writer;
    // The job's while no source is running; the source's (and its threads')
    // while one is: then m_renderer is null and the job reads it only
    // through m_source.
    std::unique_ptr<CFrameRenderer> m_renderer;
    std::unique_ptr<IPictureSource> m_source;
    std::string m_fileName;  // the AVI being written, as the caller named it
    COutputFile m_output;  // its temporary file until Finish
    bool m_exporting = false;  // from BeginExport's start until Finish or a failure
    uint32_t m_workers = 0;
    std::function<void()> m_sampleDone;
    uint32_t m_position = 0;  // Position(), set by each step
};
