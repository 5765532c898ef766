#include "app/about_box.h"

#include <QPushButton>

#include "platform/ui_dialog_template.h"
#include "res/resources.h"

CAboutBox::CAboutBox(QWidget* owner) : QDialog(owner)
{
    BuildDialog(*this, *FindDialog(IDD_ABOUTBOX));
    if (auto* ok = qobject_cast<QPushButton*>(DialogControl(*this, IDOK)))
        connect(ok, &QPushButton::clicked, this, [this] { done(IDOK); });
    if (owner != nullptr)
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
}

void CAboutBox::reject()
{
    done(IDCANCEL);
}
