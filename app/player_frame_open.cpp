// Opening files: the Open command, drops and the command line all end in
// LoadMovieFile; and the window title with the position pane beside it.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include "app/player_frame.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "vid/load_messages.h"

namespace {

// The absolute folder that holds the file at `path`.
std::string FolderOf(const std::string& path)
{
    return QFile::encodeName(QFileInfo(QFile::decodeName(path.c_str())).absolutePath()).toStdString();
}

}  // namespace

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
    const FileDialogRequest request {
        QApplication::activeWindow(), false, "Vid Files (*.vid)", "*.vid", "*.vid", "vid", m_lastFolder};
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
    // The next Open starts where this movie is, loaded or not, and so do
    // the next and previous movie.
    m_lastFolder = FolderOf(path);
    m_namedPath = path;
    if (IsPlaying())
        m_engine.Stop(true);

    const VidLoadResult result = m_movie.Load(path.c_str());
    bool ok = result.Status == VidLoadStatus::Ok;
    std::string message = LoadFailureMessage(result, name);
    if (ok) {
        message = RefuseOversizedMovie(m_movie, name);
        ok = message.empty();
    }
    m_fileName = ok ? name : std::string();
    m_engine.MovieLoaded();
    m_moviePath = ok ? path : std::string();
    EnableMovieCommands(ok);
    ResizeToPicture();
    UpdateTitle();
    m_view.SetPictureSize(m_movie.File().Width(), m_movie.File().Height());
    m_seeker.Reset(ok ? &m_movie : nullptr);
    if (ok) {
        m_exportDlg.SetMovie(m_fileName, m_movie, m_lastFolder);
        if (m_movie.Frames().Count != 0) {
            DecodeEntry(m_engine.Position());
            m_view.update();
        }
        StateChanged(false);
        return;
    }
    // An export dialog left open has nothing to export now.
    m_exportDlg.ClearMovie();
    m_view.update();
    StateChanged(false);
    ShowMessageBox(this, message, m_appTitle, MessageBoxIcon::Warning);
}

void CPlayerFrame::UpdateTitle()
{
    std::string title = m_appTitle;
    std::string position;
    // The frames the file holds: the header's count is only their number modulo 65536.
    const CGrowArray<CMovieFrame>& frames = m_movie.Frames();
    const uint32_t frameCount = frames.Count;
    const uint32_t current = m_engine.Position();
    if (frameCount != 0 && current < frames.Count) {
        title +=
            " - " + m_fileName + " - " + std::to_string(frames[current].Number) + " / " + std::to_string(frameCount);
        position = PositionText(frames[current].Start) + " / " + PositionText(frames[frames.Count - 1].End);
    }
    // Qt takes "[*]" for the modified mark; doubled it stands for itself.
    setWindowTitle(QString::fromStdString(title).replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
    if (m_positionPane != nullptr)
        m_positionPane->setText(QString::fromStdString(position));
    ShowSeekPosition();
    // What a screen reader says of the picture.
    m_view.setAccessibleDescription(frameCount != 0 && current < frames.Count
                                        ? QString("Frame %1 of %2, %3")
                                              .arg(frames[current].Number)
                                              .arg(frameCount)
                                              .arg(QString::fromStdString(PositionText(frames[current].Start)))
                                        : QString());
}
