#include "platform/ui/frame_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QBitmap>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPixmap>
#include <QProxyStyle>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "platform/ui/main_loop.h"

namespace {

// Grayed menu items can be hovered, so that they show their prompts too.
class CMenuStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The virtual key of a Qt key, for the keys accelerator tables use; 0 else.
uint16_t VirtualKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return uint16_t('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return uint16_t('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return uint16_t(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Comma:
        return VK_OEM_COMMA;
    case Qt::Key_Period:
        return VK_OEM_PERIOD;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    }
    return 0;
}

// What a screen reader sees of a toolbar button. Qt's own interface toggles
// a checked button without clicking it, which leaves the command undone: here
// pressing and toggling are both a click, so the button's command runs once,
// as for the mouse.
class CToolButtonAccessible : public QAccessibleWidget
{
public:
    explicit CToolButtonAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::Button) { }

    // One role whatever the button's state: a button that may stay pressed
    // says so by its states (checkable, checked), as a toggle button does.
    QAccessible::Role role() const override { return QAccessible::Button; }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = Button()->isCheckable();
        state.checked = Button()->isChecked();
        state.pressed = Button()->isDown();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return Button()->text();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return {};
        return {Button()->isCheckable() ? toggleAction() : pressAction()};
    }

    void doAction(const QString& name) override
    {
        // Clicked once the call has returned: a command that opens a modal
        // dialog does not hold the screen reader meanwhile. A click of its
        // own for each press: Qt's animated click folds presses that come
        // within its 100 ms into one.
        if (widget()->isEnabled() && (name == pressAction() || name == toggleAction()))
            QMetaObject::invokeMethod(Button(), &QAbstractButton::click, Qt::QueuedConnection);
    }

    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }
};

QAccessibleInterface* ToolButtonAccessible(const QString& className, QObject* object)
{
    auto* button = qobject_cast<QToolButton*>(object);
    if (className != QLatin1String("QToolButton") || button == nullptr
        || qobject_cast<QToolBar*>(button->parentWidget()) == nullptr || button->defaultAction() == nullptr)
        return nullptr;
    return new CToolButtonAccessible(button);
}

void InstallToolButtonAccessible()
{
    static const bool installed = (QAccessible::installFactory(ToolButtonAccessible), true);
    (void)installed;
}

QString StringPart(uint16_t id, bool afterBreak)
{
    const char* text = FindString(id);
    if (text == nullptr)
        return {};
    const QString all = QString::fromUtf8(text);
    const qsizetype lineBreak = all.indexOf('\n');
    if (!afterBreak)
        return lineBreak < 0 ? all : all.left(lineBreak);
    return lineBreak < 0 ? QString() : all.mid(lineBreak + 1).left(79);
}

}  // namespace

QString CommandPrompt(uint16_t id) { return StringPart(id, false); }

QString CommandTip(uint16_t id) { return StringPart(id, true); }

CFrameWindow::CFrameWindow() = default;
CFrameWindow::~CFrameWindow() = default;

QAction* CFrameWindow::CommandAction(uint16_t id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

QMenu* CFrameWindow::PopupOf(uint16_t id) const
{
    for (QAction* top : menuBar()->actions()) {
        if (QMenu* popup = top->menu()) {
            for (QAction* item : popup->actions()) {
                if (!item->isSeparator() && item->data().toUInt() == id)
                    return popup;
            }
        }
    }
    return nullptr;
}

QAction* CFrameWindow::MakeAction(uint16_t id, const QString& text)
{
    if (QAction* existing = CommandAction(id))
        return existing;
    auto* action = new QAction(text, this);
    action->setData(uint(id));
    action->setMenuRole(QAction::NoRole);
    connect(action, &QAction::triggered, this, [this, action, id](bool checked) {
        // Check marks are the program's to set: undo Qt's own toggle first.
        if (action->isCheckable())
            action->setChecked(!checked);
        OnCommand(id);
    });
    m_actions[id] = action;
    return action;
}

void CFrameWindow::CreateFrame(const char* title, std::span<const PopupResource> menu)
{
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setWindowTitle(QString::fromUtf8(title));
    QIcon icon(kIconPath);
    icon.addFile(kLargeIconPath);
    setWindowIcon(icon);
    // Every window of the program carries it, dialogs of their own included.
    QApplication::setWindowIcon(icon);

    auto* menuStyle = new CMenuStyle;
    menuStyle->setParent(this);
    for (const PopupResource& popupResource : menu) {
        QMenu* popup = menuBar()->addMenu(QString::fromUtf8(popupResource.Text));
        popup->setStyle(menuStyle);
        for (const MenuItemResource& item : popupResource.Items) {
            if (item.Text == nullptr) {
                popup->addSeparator();
                continue;
            }
            // The accelerator's text after the tab is shown in the menu's
            // own column, not read out as part of the item's name. The key
            // is the accelerator table's to translate, so Qt is given it for
            // display only: no widget of its own ever holds the focus.
            QString text = QString::fromUtf8(item.Text);
            const qsizetype tab = text.indexOf('\t');
            QKeySequence shown;
            if (tab >= 0) {
                shown = QKeySequence::fromString(text.mid(tab + 1), QKeySequence::PortableText);
                text.truncate(tab);
            }
            QAction* action = MakeAction(item.Id, text);
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setShortcut(shown);
            action->setEnabled(!(item.Flags & MF_GRAYED));
            action->setCheckable(item.Flags & MF_CHECKED);
            action->setChecked(item.Flags & MF_CHECKED);
            popup->addAction(action);
        }
        connect(popup, &QMenu::aboutToShow, this, [this, popup] {
            OnInitMenu();
            OnInitMenuPopup(popup);
        });
        // A toolbar button hovers the action it shares with a menu item too:
        // only an open pop-up shows menu help.
        connect(popup, &QMenu::hovered, this, [this, popup](QAction* action) {
            if (popup->isVisible())
                ShowMenuHelp(action);
        });
        connect(popup, &QMenu::aboutToHide, this, [this] {
            if (m_statusBar != nullptr)
                m_statusBar->clearMessage();
        });
    }
}

void CFrameWindow::LoadAccelerators(std::span<const AcceleratorResource> table) { m_accelerators = table; }

void CFrameWindow::LoadWindowKeys(std::span<const AcceleratorResource> keys) { m_windowKeys = keys; }

void CFrameWindow::CreateToolBar(std::span<const uint16_t> words, const char* bitmapPath, int controlId)
{
    if (words.size() < 4)
        return;
    const int imageWidth = words[1];
    const int imageHeight = words[2];
    const std::span<const uint16_t> items = words.subspan(4, std::min<size_t>(words[3], words.size() - 4));
    const QImage images(QString::fromLatin1(bitmapPath));

    InstallToolButtonAccessible();
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QString::number(controlId));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(imageWidth, imageHeight));
    m_toolBar->toggleViewAction()->setVisible(false);
    int image = 0;
    for (uint16_t id : items) {
        if (id == 0) {
            m_toolBar->addSeparator();
            continue;
        }
        QAction* action = MakeAction(id, CommandTip(id));
        // The images' light grey background takes the button's own colour.
        QPixmap picture = QPixmap::fromImage(images.copy(image * imageWidth, 0, imageWidth, imageHeight));
        picture.setMask(picture.createMaskFromColor(QColor(192, 192, 192)));
        action->setIcon(QIcon(picture));
        // The menu shows the items' texts only.
        action->setIconVisibleInMenu(false);
        action->setToolTip(CommandTip(id));
        m_toolBar->addAction(action);
        if (auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(action))) {
            // Announced by its tip, not by the text of the menu item it shares.
            button->setAccessibleName(CommandTip(id));
            // Reached with Tab, as the buttons of a dialog are; a click
            // leaves the keyboard where it was.
            button->setFocusPolicy(Qt::TabFocus);
        }
        ++image;
    }
    addToolBar(Qt::TopToolBarArea, m_toolBar);
}

void CFrameWindow::CreateStatusBar(const char* idleText, int controlId)
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QString::number(controlId));
    m_statusBar->setSizeGripEnabled(false);
    // The idle text is the bar's normal content; menu help covers it.
    m_statusBar->addWidget(new QLabel(QString::fromUtf8(idleText), m_statusBar), 1);
    setStatusBar(m_statusBar);
}

void CFrameWindow::SetClient(QWidget* client)
{
    m_client = client;
    setCentralWidget(client);
}

void CFrameWindow::LayoutBars()
{
    if (layout() != nullptr) {
        layout()->invalidate();
        layout()->activate();
    }
}

void CFrameWindow::ShowMenuHelp(QAction* action)
{
    if (m_statusBar == nullptr)
        return;
    const QString prompt = action->isSeparator() ? QString() : CommandPrompt(uint16_t(action->data().toUInt()));
    if (prompt.isEmpty())
        m_statusBar->clearMessage();
    else
        m_statusBar->showMessage(prompt);
}

bool CFrameWindow::TranslateAccelerator(QObject* receiver, QEvent* event)
{
    if (m_accelerators.empty() || event->type() != QEvent::KeyPress)
        return false;
    // While a menu is open its own loop has the keys.
    if (QApplication::activePopupWidget() != nullptr)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers & Qt::MetaModifier)
        return false;
    const uint16_t virtualKey = VirtualKey(key->key());
    uint8_t flags = FVIRTKEY;
    if (modifiers & Qt::ShiftModifier)
        flags |= FSHIFT;
    if (modifiers & Qt::ControlModifier)
        flags |= FCONTROL;
    if (modifiers & Qt::AltModifier)
        flags |= FALT;

    // As when the menu opens: let the states catch up, then obey them.
    const auto catchUp = [this](uint16_t command) {
        if (QMenu* popup = PopupOf(command)) {
            OnInitMenu();
            OnInitMenuPopup(popup);
        }
        return CommandAction(command);
    };
    for (const AcceleratorResource& entry : m_accelerators) {
        if (virtualKey == 0 || entry.Key != virtualKey || entry.Flags != flags)
            continue;
        if (PopupOf(entry.Command) != nullptr && !catchUp(entry.Command)->isEnabled())
            return true;
        OnCommand(entry.Command);
        return true;
    }
    for (const AcceleratorResource& entry : m_windowKeys) {
        if (entry.Key != virtualKey || entry.Flags != flags)
            continue;
        if (!(flags & (FCONTROL | FALT)) && (!HasKeyboard(receiver) || MenuBarHasKeyboard()))
            return false;
        // Space is a focused button's own, as on a dialog.
        if (virtualKey == VK_SPACE && qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr)
            return false;
        // A key whose command has neither button nor menu item is sent
        // always: its handler knows when it applies.
        const QAction* action = catchUp(entry.Command);
        if (action == nullptr || action->isEnabled())
            OnCommand(entry.Command);
        return true;
    }
    // Enter presses a focused toolbar button too, which Qt leaves to dialogs.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier
        && HasKeyboard(receiver)) {
        if (auto* button = qobject_cast<QToolButton*>(QApplication::focusWidget());
            button != nullptr && button->parentWidget() == m_toolBar && button->isEnabled()) {
            button->animateClick();
            return true;
        }
    }
    return false;
}

bool CFrameWindow::HasKeyboard(QObject* receiver) const
{
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window() == this;
    return receiver != nullptr && receiver == static_cast<QObject*>(windowHandle());
}

bool CFrameWindow::MenuBarHasKeyboard() const
{
    // Alt hands the menu bar the keyboard: the arrows, Space and the rest
    // move through its titles then, as in a menu. Having left that mode,
    // the menu bar may keep the focus after Esc, with no title highlighted.
    return QApplication::focusWidget() == menuBar() && menuBar()->activeAction() != nullptr;
}

bool CFrameWindow::event(QEvent* event)
{
    // Qt's own status tips would overwrite the menu help; there is none else.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QMainWindow::event(event);
}

void CFrameWindow::closeEvent(QCloseEvent* event)
{
    if (!OnClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (CMainLoop* loop = g_module.CurrentLoop())
        loop->PostQuit(1);
}
