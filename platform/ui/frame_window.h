#pragma once
// The frame window the player is built on: a top-level window that the user
// cannot resize, with a menu bar, a toolbar at the top, a status bar at the
// bottom and one client window between them. It builds the menu, toolbar and
// accelerators from their resources, shows menu help in the status bar and
// tooltips from the string table, and hands every command to OnCommand by id.
// Each command has one QAction, shared by its menu item and toolbar button;
// the action's data is the command id.
//
// How the program's window messages map onto Qt, said here once:
//   command (menu, toolbar, accelerator)  QAction::triggered, or a key the
//                                          accelerator table knows -> OnCommand
//   menu bar entered / pop-up opening     QMenu::aboutToShow (and an
//                                          accelerator, first) -> OnInitMenu,
//                                          OnInitMenuPopup
//   close request                         QCloseEvent -> OnClose
//   display change                        QWindow::screenChanged
//   private messages (WM_PLAYBACK_TICK,   QEvents of our own types, posted with
//   WM_EXPORT_STEP)                        QCoreApplication::postEvent and
//                                          handled in the receiver's event()
//   quit message                          CMainLoop::PostQuit
//   message filters, idle time            CMainLoop (main_loop.h)
#include <cstdint>
#include <map>
#include <span>

#include <QMainWindow>

#include "res/resources.h"

class QMenu;
class QStatusBar;
class QToolBar;

class CFrameWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The action of command `id`, or null when neither menu nor toolbar has it.
    QAction* CommandAction(uint16_t id) const;
    // The bars and the client; null when they were not made.
    QToolBar* ToolBar() const { return m_toolBar; }
    QStatusBar* StatusBarWindow() const { return m_statusBar; }
    QWidget* Client() const { return m_client; }
    // The pop-up of the menu bar that holds command `id`, or null.
    QMenu* PopupOf(uint16_t id) const;

protected:
    CFrameWindow();
    ~CFrameWindow() override;

    // Window settings: title, menu, icon; no sizing border, no maximize box.
    void CreateFrame(const char* title, std::span<const PopupResource> menu);
    void LoadAccelerators(std::span<const AcceleratorResource> table);
    // Keys beside the accelerator table, each sending its command only while
    // the command's button or menu item is enabled; a key without Ctrl or
    // Alt only while this window has the keyboard, so that a dialog's own
    // keys (Space on a button) stay the dialog's.
    void LoadWindowKeys(std::span<const AcceleratorResource> keys);
    // Buttons from the toolbar resource's words, images from the bitmap.
    void CreateToolBar(std::span<const uint16_t> words, const char* bitmapPath, int controlId);
    void CreateStatusBar(const char* idleText, int controlId);
    void SetClient(QWidget* client);
    // Lays out bars and client for the bars' visibility now.
    void LayoutBars();

    // Translates a key message against the accelerator table; true when it
    // was an accelerator. An accelerator whose menu item is grayed does
    // nothing; any other sends its command to this window.
    bool TranslateAccelerator(QObject* receiver, QEvent* event);

    // Every menu, toolbar and accelerator command.
    virtual void OnCommand(uint16_t id) = 0;
    // The menu bar is being entered.
    virtual void OnInitMenu() { }
    // `popup` is about to open.
    virtual void OnInitMenuPopup(QMenu* popup) { (void)popup; }
    // The window is asked to close: false refuses. A close that goes on
    // destroys the window, which posts the quit message with code 1.
    virtual bool OnClose() { return true; }

    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QAction* MakeAction(uint16_t id, const QString& text);
    // Whether a key sent to `receiver` is typed into this window.
    bool HasKeyboard(QObject* receiver) const;
    bool MenuBarHasKeyboard() const;
    void ShowMenuHelp(QAction* action);

    QToolBar* m_toolBar = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QWidget* m_client = nullptr;
    std::span<const AcceleratorResource> m_accelerators;  // empty until loaded
    std::span<const AcceleratorResource> m_windowKeys;
    std::map<uint16_t, QAction*> m_actions;  // owned by this window
};

// The part of string `id` before its first line break: a menu item's prompt.
QString CommandPrompt(uint16_t id);
// The part after it, at most 79 characters: a toolbar button's tooltip.
QString CommandTip(uint16_t id);
