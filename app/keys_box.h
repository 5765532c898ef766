#pragma once
// The Keyboard Shortcuts box of the Help menu: every key the player takes
// (its menu accelerators and its own keys) with what it does, and OK.
#include <QDialog>

class CKeysBox : public QDialog
{
    Q_OBJECT

public:
    // Centred over `owner` when there is one, as the window manager places
    // a dialog of it.
    explicit CKeysBox(QWidget* owner);
};
