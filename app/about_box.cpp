/*
 * Builds the dialog from its template first and only then moves it, because the centring works
 * from the box's own width and height.
 */
#include "app/about_box.h"

#include <algorithm>

#include <QPushButton>
#include <QScreen>

#include "platform/ui/dialog_template.h"
#include "res/resources.h"

CAboutBox::CAboutBox(QWidget* owner) : QDialog(owner)
{
    BuildDialog(*this, *FindDialog(IDD_ABOUTBOX));
    if (auto* ok = qobject_cast<QPushButton*>(DialogControl(*this, IDOK)))
        connect(ok, &QPushButton::clicked, this, [this] { done(IDOK); });
    if (owner != nullptr)
        move(CentredOver(*owner));
}

QPoint CAboutBox::CentredOver(const QWidget& owner) const
{
    QPoint topLeft = owner.frameGeometry().center() - QPoint(width() / 2, height() / 2);
    // Moved inside the screen's work area where the owner's centre is too near its edge.
    if (const QScreen* screen = owner.screen()) {
        const QRect area = screen->availableGeometry();
        // The max comes last, so a box too wide for the area keeps its left edge visible. With an
        // area 1920 wide from 0 and a box of 400, x 1700 becomes 1520.
        topLeft.setX(std::max(std::min(topLeft.x(), area.right() + 1 - width()), area.left()));
        topLeft.setY(std::max(std::min(topLeft.y(), area.bottom() + 1 - height()), area.top()));
    }
    return topLeft;
}

void CAboutBox::reject() { done(IDCANCEL); }
