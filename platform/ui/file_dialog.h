#pragma once
// The open and save file dialogs. Every file dialog the program shows goes
// through ShowFileDialog, so tests can answer in the user's place. Paths are
// narrow strings in the file system's encoding.
#include <functional>
#include <optional>
#include <string>

class QWidget;

struct FileDialogRequest
{
    QWidget* Owner;
    bool Save;  // save dialog: an existing file needs confirming
    std::string FilterName;  // "Vid Files (*.vid)": the filter's one entry
    std::string FilterPattern;  // "*.vid"
    std::string InitialName;
    std::string DefaultExtension;  // added to a name typed without one
    std::string Folder;  // where the dialog starts; empty: its own choice
};

using FileDialogHandler = std::function<std::optional<std::string>(const FileDialogRequest&)>;

// The chosen full path, or nothing when the user cancelled. An open dialog
// takes only files that exist.
std::optional<std::string> ShowFileDialog(const FileDialogRequest& request);
// Makes `handler` answer every later dialog; an empty handler brings the real
// dialog back. Returns the handler it replaced.
FileDialogHandler SetFileDialogHandler(FileDialogHandler handler);
