#include "export/export_dialog.h"

void CExportDlg::SetMovie(const std::string&, const CVidMovie&)
{
}

bool CExportDlg::IsWindow() const
{
    return false;
}
