#pragma once
// The modal About box, made from dialog template 100: icon, name and
// version, copyright and what Quenlo does, and an OK button.
#include <QDialog>

class CAboutBox : public QDialog
{
    Q_OBJECT

public:
    // Centred over `owner` when there is one, and kept on its screen.
    explicit CAboutBox(QWidget* owner);

    // OK and Enter end the box with IDOK; Esc and the close box with IDCANCEL.
    void reject() override;

private:
    // Where the box's top-left goes to stand centred over `owner`.
    QPoint CentredOver(const QWidget& owner) const;
};
