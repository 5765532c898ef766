#pragma once
// Dialogs made from the dialog templates of res/: the template's font, its
// sizes turned from dialog units into pixels with that font's metrics, and
// its controls in template order (which is also the tab order).
#include <QFont>
#include <QRect>

struct DialogResource;
class QDialog;
class QWidget;

// Dialog units of one font: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height.
class CDialogUnits
{
public:
    explicit CDialogUnits(const QFont& font);
    QRect ToPixels(int x, int y, int cx, int cy) const;
    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }

private:
    int m_baseX;
    int m_baseY;
};

// The template's font ("MS Sans Serif" and the like fall back to the
// desktop's sans serif face).
QFont DialogFont(const DialogResource& resource);

// Gives `dialog` the template's caption, font, fixed size and controls.
// Buttons become QPushButton (the default-button style makes them default),
// group boxes QGroupBox, static texts and icons QLabel, progress bars
// QProgressBar. Each control carries its id; find it with DialogControl.
void BuildDialog(QDialog& dialog, const DialogResource& resource);
// The control with this id, or null (ids of -1 are not unique).
QWidget* DialogControl(const QDialog& dialog, int id);
