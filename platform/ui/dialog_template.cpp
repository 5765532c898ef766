/*
 * Turns a dialog template into live Qt widgets. BuildDialog sets the font first, derives the
 * dialog units from it, then creates each control as a direct child, tags it with its id and
 * places it in pixels. DialogControl later finds a control by that tag, so callers need no
 * pointers from the build.
 */
#include "platform/ui/dialog_template.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "res/resources.h"

namespace {

constexpr const char* kControlId = "controlId";

// Rounds to the nearest integer, halves away from zero: 7 * 6 / 4 is (42 + 2) / 4 = 11, and -7
// gives -11. The product is taken in 64 bits so it cannot overflow; the denominator must be
// positive.
int MulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    return static_cast<int>((product + (product >= 0 ? denominator / 2 : -denominator / 2)) / denominator);
}

QWidget* MakeControl(const DialogControlResource& control, QDialog& dialog)
{
    const QString className = QString::fromLatin1(control.ClassName);
    const QString text = control.Text ? QString::fromUtf8(control.Text) : QString();
    if (className == "button") {
        if ((control.Style & BS_TYPEMASK) == BS_GROUPBOX) {
            auto* box = new QGroupBox(text, &dialog);
            // A group box only frames the controls on it; clicks go through.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            return box;
        }
        auto* button = new QPushButton(text, &dialog);
        const bool isDefault = (control.Style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        // Qt makes push buttons in a dialog auto-default, so Enter would press whichever has the
        // focus. Turning that off leaves Enter to the template's default button.
        button->setAutoDefault(isDefault);
        button->setDefault(isDefault);
        return button;
    }
    if (className == "static") {
        auto* label = new QLabel(&dialog);
        if ((control.Style & SS_TYPEMASK) == SS_ICON) {
            const QRect area = CDialogUnits(dialog.font()).ToPixels(0, 0, control.Cx, control.Cy);
            // The large icon needs 32 pixels both ways: 20 by 20 units at a base of 6 by 13 make
            // 30 by 33 pixels, which gets the 16 pixel one.
            const int side = std::min(area.width(), area.height()) >= 32 ? 32 : 16;
            label->setPixmap(QIcon(kIconPath).pixmap(side, side));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        } else {
            label->setText(text);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment((control.Style & SS_TYPEMASK) == SS_CENTER ? Qt::AlignHCenter | Qt::AlignTop
                                                                           : Qt::AlignLeft | Qt::AlignTop);
        }
        return label;
    }
    if (className == "msctls_progress32") {
        auto* bar = new QProgressBar(&dialog);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    // An unknown class still yields a plain widget, so its place and id are kept and DialogControl
    // can find it.
    return new QWidget(&dialog);
}

}  // namespace

CDialogUnits::CDialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Averages the 52 letters with rounding: an alphabet 340 pixels wide gives 340 / 26 = 13, then
    // (13 + 1) / 2 = 7.
    m_baseX = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    m_baseY = metrics.height();
}

QRect CDialogUnits::ToPixels(int x, int y, int cx, int cy) const
{
    return QRect(MulDiv(x, m_baseX, 4), MulDiv(y, m_baseY, 8), MulDiv(cx, m_baseX, 4), MulDiv(cy, m_baseY, 8));
}

QFont DialogFont(const DialogResource& resource)
{
    QFont font(QString::fromLatin1(resource.FontName), resource.PointSize);
    font.setStyleHint(QFont::SansSerif);
    // Zero means the template names no weight, so the font keeps its default.
    if (resource.Weight != 0)
        font.setWeight(static_cast<QFont::Weight>(resource.Weight));
    return font;
}

void BuildDialog(QDialog& dialog, const DialogResource& resource)
{
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint);
    dialog.setWindowTitle(QString::fromUtf8(resource.Caption));
    // Must come before the units and the controls: both are measured with the dialog's font, and
    // the controls inherit it.
    dialog.setFont(DialogFont(resource));
    const CDialogUnits units(dialog.font());
    dialog.setFixedSize(units.ToPixels(0, 0, resource.Cx, resource.Cy).size());

    for (const DialogControlResource& control : resource.Controls) {
        QWidget* widget = MakeControl(control, dialog);
        widget->setProperty(kControlId, int(control.Id));
        widget->setGeometry(units.ToPixels(control.X, control.Y, control.Cx, control.Cy));
        // Keeps the frame beneath the controls it surrounds, wherever it stands in the template.
        if (qobject_cast<QGroupBox*>(widget))
            widget->lower();
        // Without the tab stop style a button can still take the focus by a click; other controls
        // take none.
        if (!(control.Style & WS_TABSTOP))
            widget->setFocusPolicy(qobject_cast<QPushButton*>(widget) ? Qt::ClickFocus : Qt::NoFocus);
    }
}

QWidget* DialogControl(const QDialog& dialog, int id)
{
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Template ids are 16-bit words: 32769 is stored as -32767, -1 as 65535.
        if (uint16_t(child->property(kControlId).toInt()) == uint16_t(id))
            return child;
    }
    return nullptr;
}
