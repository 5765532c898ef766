/*
 * Asks for one file name, through the installed handler if there is one, else in a Qt dialog set
 * up from the request; the path is converted between the file system's encoding and Qt's strings
 * on the way in and out.
 */
#include "platform/ui/file_dialog.h"

#include <utility>

#include <QFile>
#include <QFileDialog>

namespace {

FileDialogHandler& Handler()
{
    static FileDialogHandler handler;
    return handler;
}

}  // namespace

std::optional<std::string> ShowFileDialog(const FileDialogRequest& request)
{
    if (Handler())
        return Handler()(request);

    QFileDialog dialog(request.Owner);
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Qt reads the pattern from the parentheses of the entry's name.
    QString filter = QString::fromStdString(request.FilterName);
    const QString pattern = QString::fromStdString(request.FilterPattern);
    // "Vid Files" with "*.vid" becomes "Vid Files (*.vid)"; a name that already ends so is not
    // given the pattern twice.
    if (!filter.contains("(" + pattern + ")"))
        filter += " (" + pattern + ")";
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExtension));
    if (!request.Folder.empty())
        dialog.setDirectory(QFile::decodeName(request.Folder.c_str()));
    dialog.selectFile(QFile::decodeName(request.InitialName.c_str()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    // Hands back the old handler so that a caller can restore it afterwards.
    return std::exchange(Handler(), std::move(handler));
}
