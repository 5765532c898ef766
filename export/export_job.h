#pragma once
// Writes the loaded movie into one AVI file, one frame per Step: every
// frame as a 24-bit picture at the video sample of its start tick (Start /
// 185), and the whole sound track as 8-bit mono PCM at 11025 Hz.
//
// Calling order: BeginExport; when it succeeded, Step until it reports Done
// (or a failure, which has already ended the export); then Finish.
#include <cstdint>
#include <string>

#include "export/avi_writer.h"
#include "playback/frame_renderer.h"
#include "vid/movie.h"

struct ExportStatus
{
    std::string Message;          // the error box text; empty on success
    HRESULT Result = 0;
};

struct ExportProgress
{
    ExportStatus Status;          // Result negative: the export failed and has ended, the file is gone
    bool Done = false;            // the last frame is written: call Finish
    uint32_t NextTick = 0;        // while not done: the tick the next Step writes at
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
    // that names the movie file itself.
    ExportStatus BeginExport(const std::string& fileName, const AVICOMPRESSOPTIONS* chosen = nullptr);
    // Writes one frame; outside an export it does nothing and reports Done.
    ExportProgress Step();
    // Completes the file and rewinds to the first frame; reports a file
    // that could not be completed (and is then deleted).
    ExportStatus Finish();

    bool IsExporting() const { return m_exporting; }
    const CFrameRenderer& Renderer() const { return m_renderer; }

private:
    // Ends a failed export: closes and deletes the file, rewinds.
    ExportStatus Abandon(HRESULT result);

    const CVidMovie* m_movie;
    CAviWriter m_writer;
    uint32_t m_nextTick = 0;      // video sample of the picture now in the renderer
    CFrameRenderer m_renderer;
    std::string m_fileName;       // the AVI being written
    bool m_exporting = false;     // from BeginExport's start until Finish or a failure
};
