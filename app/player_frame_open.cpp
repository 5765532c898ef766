// Opening files: the Open command, drops and the command line all end in
// LoadMovieFile; and the window title.
#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "app/player_frame.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "vid/load_messages.h"

bool CPlayerFrame::RefuseOpenWhileExporting()
{
    if (!m_exportDlg.IsExporting())
        return false;
    ShowMessageBox(this, kCantOpenWhileExporting, kExportInProgressCaption, MessageBoxIcon::Warning);
    return true;
}

void CPlayerFrame::OnOpen()
{
    if (RefuseOpenWhileExporting())
        return;
    const FileDialogRequest request {QApplication::activeWindow(), false, "Vid Files (*.vid)", "*.vid", "*.vid",
                                     "vid"};
    if (const std::optional<std::string> path = ShowFileDialog(request))
        LoadMovieFile(FileNameFromPath(*path), *path);
}

void CPlayerFrame::OnDropFiles(const QList<QUrl>& files)
{
    if (RefuseOpenWhileExporting())
        return;
    // The first file only; the others of the same drop are ignored.
    for (const QUrl& url : files) {
        if (url.isLocalFile()) {
            const std::string path = QFile::encodeName(url.toLocalFile()).toStdString();
            LoadMovieFile(FileNameFromPath(path), path);
            return;
        }
    }
}

void CPlayerFrame::OpenFromCommandLine(const std::string& tail)
{
    if (tail.empty())
        return;
    std::string path = tail;
    if (path.front() == '"' && path.back() == '"')
        path = path.size() >= 2 ? path.substr(1, path.size() - 2) : std::string();
    LoadMovieFile(FileNameFromPath(path), path);
}

void CPlayerFrame::LoadMovieFile(const std::string& name, const std::string& path)
{
    if (!IsVidFileName(name)) {
        ShowMessageBox(this, kNotVidFileMessage, m_appTitle, MessageBoxIcon::Warning);
        return;
    }
    if (IsPlaying())
        StopPlayback(true);

    const VidLoadResult result = m_movie.Load(path.c_str());
    const bool ok = result.Status == VidLoadStatus::Ok;
    m_fileName = ok ? name : std::string();
    m_position = 0;
    EnableMovieCommands(ok);
    ResizeToPicture();
    UpdateTitle();
    m_view.SetPictureSize(m_movie.File().Width(), m_movie.File().Height());
    m_seeker.Reset(ok ? &m_movie : nullptr);
    if (ok) {
        m_exportDlg.SetMovie(m_fileName, m_movie);
        if (m_movie.Frames().Count != 0) {
            DecodeEntry(m_position);
            m_view.update();
        }
        return;
    }
    // An export dialog left open has nothing to export now.
    m_exportDlg.ClearMovie();
    m_view.update();
    ShowMessageBox(this, LoadFailureMessage(result, name), m_appTitle, MessageBoxIcon::Warning);
}

void CPlayerFrame::UpdateTitle()
{
    std::string title = m_appTitle;
    const uint16_t frameCount = m_movie.File().FrameCount();
    if (frameCount != 0 && m_position < m_movie.Frames().Count) {
        title += " - " + m_fileName + " - " + std::to_string(m_movie.Frames()[m_position].Number) + " / "
                 + std::to_string(frameCount);
    }
    // Qt takes "[*]" for the modified mark; doubled it stands for itself.
    setWindowTitle(QString::fromStdString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}
