#include "export/export_dialog.h"

#include <algorithm>
#include <new>
#include <thread>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QProgressBar>
#include <QPushButton>

#include "platform/ui/compression_dialog.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/launch.h"
#include "platform/ui/message_box.h"
#include "res/resources.h"

namespace {

constexpr const char* kExportErrorCaption = "Export error";
constexpr const char* kLaunchFailedMessage = "Failed to launch app with error!";
constexpr const char* kLaunchErrorCaption = "Launch error";

// Up to the first '.', then ".avi": clip.vid gives clip.avi, my.clip.vid my.avi.
std::string ProposedAviName(const std::string& movieName)
{
    const size_t dot = movieName.find('.');
    return (dot == std::string::npos ? std::string() : movieName.substr(0, dot)) + ".avi";
}

}  // namespace

// The window: template 201, its messages handed to the dialog object.
class CExportWindow : public QDialog
{
public:
    CExportWindow(CExportDlg& dialog, QWidget* parent) : QDialog(parent), m_dialog(dialog)
    {
        BuildDialog(*this, *FindDialog(IDD_EXPORT));
        setAttribute(Qt::WA_DeleteOnClose);
        Connect(IDC_BEGIN, &CExportDlg::OnBegin);
        Connect(IDC_LAUNCH, &CExportDlg::OnLaunch);
        Connect(IDC_DONE, &CExportDlg::OnDone);
    }

    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(DialogControl(*this, id)); }
    QProgressBar* Progress() const { return qobject_cast<QProgressBar*>(DialogControl(*this, IDC_PROGRESS)); }

    // No dialog-keyboard processing for this modeless dialog: Esc does not
    // close it (only a close request does, through its guard).
    void reject() override { }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == WM_EXPORT_STEP) {
            m_dialog.OnExportStep();
            return true;
        }
        if (event->type() == kExportSampleDone) {
            m_dialog.OnSampleDone();
            return true;
        }
        return QDialog::event(event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (m_dialog.OnClose())
            event->accept();
        else
            event->ignore();
    }

private:
    void Connect(int id, void (CExportDlg::*handler)())
    {
        if (QPushButton* button = Button(id))
            connect(button, &QPushButton::clicked, this, [this, handler] { (m_dialog.*handler)(); });
    }

    CExportDlg& m_dialog;
};

namespace {

CExportWindow* WindowOf(const QPointer<QDialog>& window) { return static_cast<CExportWindow*>(window.data()); }

}  // namespace

CExportDlg::CExportDlg()
{
    // Begin asks through the AVI services' options dialog: ours.
    InstallCompressionDialog();
}

CExportDlg::~CExportDlg()
{
    // The job's workers post to the window: they end first.
    m_job.reset();
    if (m_window) {
        if (CMainLoop* loop = g_module.CurrentLoop())
            loop->RemoveIdle(this);
        delete m_window.data();
    }
}

bool CExportDlg::Create(QWidget* parent)
{
    if (m_window)
        return false;
    m_window = new CExportWindow(*this, parent);
    OnInitDialog();
    return true;
}

void CExportDlg::OnInitDialog()
{
    if (QWidget* parent = m_window->parentWidget())
        m_window->move(parent->frameGeometry().center() - QPoint(m_window->width() / 2, m_window->height() / 2));
    if (CMainLoop* loop = g_module.CurrentLoop())
        loop->AddIdle(this);
    SetButtons(false, true);
}

void CExportDlg::SetMovie(const std::string& fileName, const CVidMovie& movie, const std::string& folder)
{
    m_movieName = fileName;
    m_movieFolder = folder;
    m_job.reset();
    // Without memory for a job there is nothing to export; Begin then does nothing.
    m_job.reset(new (std::nothrow) CExportJob(movie));
    if (m_window) {
        SetButtons(false, true);
        WindowOf(m_window)->Progress()->setValue(0);
    }
}

void CExportDlg::ClearMovie()
{
    if (m_exporting)
        return;
    m_movieName.clear();
    m_movieFolder.clear();
    m_job.reset();
    if (const CExportWindow* window = WindowOf(m_window)) {
        if (QPushButton* begin = window->Button(IDC_BEGIN))
            begin->setEnabled(false);
    }
}

bool CExportDlg::HasMovie() const { return m_job && m_job->HasFrames(); }

bool CExportDlg::OnIdlePass()
{
    if (m_exporting && !m_beginning && !m_waiting && m_window)
        QCoreApplication::postEvent(m_window.data(), new QEvent(WM_EXPORT_STEP));
    return false;
}

bool CExportDlg::OnClose()
{
    if (m_exporting) {
        ShowMessageBox(m_window.data(), kCantExitWhileExporting, kExportInProgressCaption, MessageBoxIcon::Warning);
        return false;
    }
    if (CMainLoop* loop = g_module.CurrentLoop())
        loop->RemoveIdle(this);
    // The window deletes itself once closed.
    m_window.clear();
    return true;
}

void CExportDlg::OnBegin()
{
    if (!HasMovie() || m_exporting)
        return;
    const FileDialogRequest request {QApplication::activeWindow(), true,  "Avi Files (*.avi)", "*.avi",
                                     ProposedAviName(m_movieName), "avi", m_movieFolder};
    const std::optional<std::string> path = ShowFileDialog(request);
    if (!path || !HasMovie() || !m_window)
        return;
    m_aviPath = *path;

    // The compression dialog leaves every window usable: until BeginExport
    // returns, the export counts as in progress, so that no load replaces
    // the job's movie, no second Begin starts and nothing closes.
    m_exporting = true;
    m_beginning = true;
    m_waiting = false;
    SetButtons(true, true);
    // The window can't close while the export runs, and the job's workers
    // have ended before it ends.
    QDialog* window = m_window.data();
    m_job->SetSampleDone([window] { QCoreApplication::postEvent(window, new QEvent(kExportSampleDone)); });
    // One core stays for this thread, which answers the user meanwhile.
    m_job->SetWorkers(std::max(1u, std::thread::hardware_concurrency() - 1));
    SetCompressionDialogCentre(m_window.data());
    const ExportStatus status = m_job->BeginExport(m_aviPath);
    SetCompressionDialogCentre(nullptr);
    m_beginning = false;
    if (status.Result < 0) {
        m_exporting = false;
        SetButtons(false, true);
        if (status.Result != AVIERR_USERABORT)
            ShowExportError(status.Message);
        return;
    }
    QProgressBar* progress = WindowOf(m_window)->Progress();
    // Qt turns an empty range into a busy indicator that would run on after
    // the end; a movie shorter than one tick gets an empty bar instead.
    progress->setRange(0, int(std::max(m_job->Renderer().TotalTicks(), 1u)));
    progress->setValue(0);
    QCoreApplication::postEvent(m_window.data(), new QEvent(WM_EXPORT_STEP));
}

void CExportDlg::OnExportStep()
{
    if (!m_exporting || m_beginning)
        return;
    // The pictures are rendered here; their compression runs on the job's
    // workers, so a step stays short.
    const ExportProgress progress = m_job->Step(false);
    m_waiting = progress.Waiting;
    if (progress.Status.Result < 0) {
        // The job has ended the export and deleted the unfinished file.
        m_exporting = false;
        SetButtons(false, true);
        ShowExportError(progress.Status.Message);
        return;
    }
    if (!progress.Done) {
        WindowOf(m_window)->Progress()->setValue(int(progress.NextTick));
        return;
    }
    const ExportStatus finished = m_job->Finish();
    m_exporting = false;
    if (finished.Result < 0) {
        SetButtons(false, true);
        ShowExportError(finished.Message);
        return;
    }
    SetButtons(false, false);
}

void CExportDlg::OnSampleDone() { m_waiting = false; }

void CExportDlg::OnLaunch()
{
    OpenDocument(m_aviPath, m_window.data(), [this](bool opened) {
        if (!opened)
            ShowMessageBox(m_window.data(), kLaunchFailedMessage, kLaunchErrorCaption, MessageBoxIcon::Error);
    });
}

bool CExportDlg::CancelExport()
{
    if (!m_exporting || m_beginning)
        return false;
    m_job->Cancel();
    m_exporting = false;
    m_waiting = false;
    SetButtons(false, true);
    return true;
}

void CExportDlg::OnDone()
{
    // Posted, so that the close guard applies.
    QMetaObject::invokeMethod(m_window.data(), &QWidget::close, Qt::QueuedConnection);
}

void CExportDlg::SetButtons(bool busy, bool noResult)
{
    const CExportWindow* window = WindowOf(m_window);
    if (window == nullptr)
        return;
    const std::pair<uint16_t, bool> states[] = {
        {IDC_DONE, !busy}, {IDC_BEGIN, !busy && HasMovie()}, {IDC_LAUNCH, !noResult}};
    for (const auto& [id, enabled] : states) {
        if (QPushButton* button = window->Button(id))
            button->setEnabled(enabled);
    }
    // The buttons were all grayed while it ran, which left the keyboard
    // nowhere: it goes to Launch after a written file, else to Begin or Done.
    const QWidget* focused = window->focusWidget();
    if (busy || (focused != nullptr && focused->isEnabled()))
        return;
    for (uint16_t id : {IDC_LAUNCH, IDC_BEGIN, IDC_DONE}) {
        if (QPushButton* button = window->Button(id); button != nullptr && button->isEnabled()) {
            button->setFocus();
            return;
        }
    }
}

void CExportDlg::ShowExportError(const std::string& message)
{
    ShowMessageBox(m_window.data(), message, kExportErrorCaption, MessageBoxIcon::Error);
}
