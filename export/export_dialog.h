#pragma once
// The modeless Export As Avi dialog (template 201) and its export job. The
// object lives as long as the main window and keeps the job, the movie's
// name and the last AVI's path; its window is made by Create and goes when
// the dialog is closed. While an export runs, the dialog's idle handler posts
// WM_EXPORT_STEP to the window whenever the main loop's queue has run empty,
// and each step moves the job on for a short while only (one frame, or the
// frames its threads have ready: see CExportJob::Step), so the player stays
// usable throughout.
#include <memory>
#include <string>

#include <QDialog>
#include <QEvent>
#include <QPointer>

#include "platform/ui/main_loop.h"
#include "export/export_job.h"

class QWidget;
class CVidMovie;

// Posted by the idle handler to the dialog's window: write the next frame.
constexpr QEvent::Type WM_EXPORT_STEP = QEvent::Type(0x8011);
// Posted by the export's worker threads to the dialog's window when a
// compressed frame is ready: like any message it re-arms idle processing
// in the main loop (not in a modal loop), and the next idle pass steps.
constexpr QEvent::Type kExportSampleDone = QEvent::Type(0x8012);

class CExportDlg : public IIdleHandler
{
public:
    CExportDlg();
    CExportDlg(const CExportDlg&) = delete;
    CExportDlg& operator=(const CExportDlg&) = delete;
    virtual ~CExportDlg();

    // Makes the window, owned by `parent`, hidden and centred on it; false
    // when it already exists.
    bool Create(QWidget* parent);
    // Whether the dialog's window exists.
    bool IsWindow() const { return !m_window.isNull(); }
    // The window; null when it does not exist.
    QDialog* Window() const { return m_window.data(); }

    // Called by the main window after every successful load, never while
    // an export is in progress: a new job on `movie`, which must outlive it.
    // `fileName` is the movie's name without folder; `folder` the folder it
    // is in, where Begin's save dialog starts.
    void SetMovie(const std::string& fileName, const CVidMovie& movie, const std::string& folder = {});

    // Called by the main window after a failed load: the movie it had is gone,
    // so Begin is grayed until the next SetMovie. Ignored during an export.
    void ClearMovie();

    // Posts the next step while an export writes frames; returns false.
    bool OnIdlePass() override;

    // An export is in progress: from the moment a file name is chosen at
    // Begin (the compression dialog included) until the export has ended.
    // The main window refuses to close or to open a movie meanwhile.
    bool IsExporting() const { return m_exporting; }
    // Ends an export that is writing frames, its file removed; false when
    // none is, or when it is still beginning (its dialogs are open).
    bool CancelExport();

private:
    friend class CExportWindow;
    // The GUI tests put the dialog in and out of an export without one.
    friend class CExportDlgTestAccess;

    void OnInitDialog();
    // The window is asked to close: false when the close is refused.
    bool OnClose();
    void OnExportStep();
    void OnSampleDone();
    void OnBegin();
    void OnLaunch();
    void OnDone();
    // There is a movie with frames to export.
    bool HasMovie() const;
    // Done on unless busy, Begin too while there is a movie; Launch on unless
    // there is no result.
    void SetButtons(bool busy, bool noResult);
    void ShowExportError(const std::string& message);

    std::unique_ptr<CExportJob> m_job;  // for the loaded movie; null before the first load
    std::string m_movieName;
    std::string m_movieFolder;
    std::string m_aviPath;  // chosen at the last Begin; what Launch opens
    bool m_exporting = false;  // see IsExporting
    bool m_beginning = false;  // BeginExport runs: no step may write yet
    bool m_waiting = false;  // the last step waits for the workers: no step until one is done
    QPointer<QDialog> m_window;
};
