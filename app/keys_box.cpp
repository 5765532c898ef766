/*
 * Lays out one grid row for each entry of KeyDescriptions(), keys on the left and action on the
 * right, above an OK button that accepts the dialog. The widgets are children of the dialog and
 * are deleted with it.
 */
#include "app/keys_box.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "res/resources.h"

CKeysBox::CKeysBox(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    int row = 0;
    for (const KeyDescription& key : KeyDescriptions()) {
        auto* keys = new QLabel(QString::fromUtf8(key.Keys), this);
        auto* action = new QLabel(QString::fromUtf8(key.Action), this);
        // Read out as one line: the keys, then what they do.
        action->setAccessibleName(keys->text() + QStringLiteral(": ") + action->text());
        grid->addWidget(keys, row, 0);
        grid->addWidget(action, row, 1);
        ++row;
    }
    layout->addLayout(grid);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // With the focus as well as the default, OK answers both Space and Enter.
    buttons->button(QDialogButtonBox::Ok)->setFocus();
}
