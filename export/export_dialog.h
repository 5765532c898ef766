#pragma once
// The modeless Export As Avi dialog and its export job. So far it holds what
// the main window asks of it: whether an export runs and whether its window
// exists; it is told about every movie that loads.
#include <string>

class CVidMovie;

class CExportDlg
{
public:
    // Called by the main window after every successful load.
    void SetMovie(const std::string& fileName, const CVidMovie& movie);
    // Whether the dialog's window exists.
    bool IsWindow() const;

    bool m_exporting = false;  // an export is in progress
};
