// The main frame: construction, creation, routing, the close guard, the
// clipboard copy and the About box.
#include "app/player_frame.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>

#include "app/about_box.h"
#include "app/keys_box.h"
#include "app/seek_bar.h"
#include "platform/dib.h"
#include "platform/ui/message_box.h"
#include "res/resources.h"

namespace {

// The ids whose check marks the frame keeps, in the map's order.
constexpr UpdateUIEntry kUpdateUIMap[] = {
    {ID_VIEW_TOOLBAR, UPDUI_MENUPOPUP}, {ID_VIEW_STATUS_BAR, UPDUI_MENUPOPUP}, {ID_DOUBLE_SIZE, UPDUI_MENUPOPUP},
    {ID_LOOP_VIDEO, UPDUI_MENUPOPUP},   {ID_NEGATIVE, UPDUI_MENUPOPUP},        {ID_SOUND, UPDUI_MENUPOPUP},
};

constexpr uint32_t kTimerUserValue = 42;

}  // namespace

CPlayerFrame::CPlayerFrame() : CUpdateUI(kUpdateUIMap)
{
    m_appTitle = FindString(IDR_MAINFRAME);
    m_timer.SetClient(this, kTimerUserValue);
}

CPlayerFrame::~CPlayerFrame()
{
    if (CMainLoop* loop = g_module.CurrentLoop()) {
        loop->RemovePreFilter(this);
        loop->RemoveIdle(this);
    }
}

bool CPlayerFrame::CreateFrameWindow()
{
    CreateFrame(m_appTitle.c_str(), MainMenu());
    LoadAccelerators(MainAccelerators());
    LoadWindowKeys(PlayerKeys());
    OnCreate();
    winId();
    if (QWindow* window = windowHandle()) {
        // The display may change under the window: ask it about its palette again.
        connect(window, &QWindow::screenChanged, this, [this] { m_view.RecheckPaletteDevice(); });
    }
    return true;
}

void CPlayerFrame::OnCreate()
{
    CreateToolBar(ToolbarResource(), kToolbarBitmapPath, ID_VIEW_TOOLBAR);
    CreateStatusBar(FindString(IDS_IDLE_MESSAGE), ID_VIEW_STATUS_BAR);
    CreateSeekBar();
    m_view.CreateViewWindow(this);
    SetClient(&m_view);
    connect(&m_view, &CPlayerView::DoubleClicked, this, &CPlayerFrame::ToggleFullScreen);
    // Tab goes through the buttons, the seek bar and the picture, which has
    // the keyboard first: there the player's keys apply.
    QWidget* previous = nullptr;
    if (QToolBar* bar = ToolBar()) {
        for (QAction* action : bar->actions()) {
            QWidget* button = bar->widgetForAction(action);
            if (action->isSeparator() || button == nullptr)
                continue;
            if (previous != nullptr)
                setTabOrder(previous, button);
            previous = button;
        }
    }
    if (m_seekBar != nullptr) {
        if (previous != nullptr)
            setTabOrder(previous, m_seekBar);
        previous = m_seekBar;
    }
    if (previous != nullptr)
        setTabOrder(previous, &m_view);
    m_view.setFocus();
    UIAddToolBar(ToolBar());
    SetCheck(ID_VIEW_TOOLBAR, true);
    SetCheck(ID_VIEW_STATUS_BAR, true);
    SetCheck(ID_SOUND, true);
    // Play is a button that stays pressed while playing, from the start: a
    // screen reader sees one kind of button whatever its state.
    if (QAction* play = CommandAction(ID_PLAY))
        play->setCheckable(true);
    EnableMovieCommands(false);
    if (CMainLoop* loop = g_module.CurrentLoop()) {
        loop->AddPreFilter(this);
        loop->AddIdle(this);
    }
    setAcceptDrops(true);
    ResizeToPicture();
}

bool CPlayerFrame::PreFilter(QObject* receiver, QEvent* event) { return TranslateAccelerator(receiver, event); }

bool CPlayerFrame::OnIdlePass()
{
    UpdateToolBars();
    return false;
}

void CPlayerFrame::OnTimer(uint32_t) { QCoreApplication::postEvent(this, new QEvent(WM_PLAYBACK_TICK)); }

bool CPlayerFrame::event(QEvent* event)
{
    if (event->type() == WM_PLAYBACK_TICK) {
        m_engine.OnTick();
        return true;
    }
    return CFrameWindow::event(event);
}

void CPlayerFrame::DecodeEntry(uint32_t index) { m_seeker.Decode(index, m_view, m_view.Surface()); }

// The seeker replays from its nearest checkpoint rather than from the first
// frame.
void CPlayerFrame::SeekEntry(uint32_t index) { m_seeker.Seek(index, m_view, m_view.Surface()); }

void CPlayerFrame::ShowPosition()
{
    m_view.update();
    UpdateTitle();
}

void CPlayerFrame::OnCommand(uint16_t id)
{
    switch (id) {
    case ID_APP_EXIT:
        // Posted, so that the close guard applies.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        break;
    case ID_FILE_OPEN:
        OnOpen();
        break;
    case ID_EDIT_COPY:
        OnCopy();
        break;
    case ID_FILE_EXPORT:
        OnFileExport();
        break;
    case ID_PLAY:
        m_engine.PlayOrPause();
        break;
    case ID_ADVANCE:
        m_engine.Advance();
        break;
    case ID_MOVE_BACK:
        m_engine.MoveBack();
        break;
    case ID_VIEW_TOOLBAR:
        OnToggleToolbar();
        break;
    case ID_VIEW_STATUS_BAR:
        OnToggleStatusBar();
        break;
    case ID_DOUBLE_SIZE:
        OnDoubleSize();
        break;
    case ID_LOOP_VIDEO:
        OnLoopVideo();
        break;
    case ID_NEGATIVE:
        OnNegative();
        break;
    case ID_SOUND:
        OnSound();
        break;
    case ID_APP_ABOUT:
        OnAbout();
        break;
    case ID_KEYBOARD_SHORTCUTS:
        OnKeyboardShortcuts();
        break;
    case ID_FIRST_FRAME:
    case ID_LAST_FRAME:
    case ID_SKIP_ON:
    case ID_SKIP_BACK:
    case ID_JUMP_ON:
    case ID_JUMP_BACK:
        OnJump(id);
        break;
    case ID_FULL_SCREEN:
        ToggleFullScreen();
        break;
    case ID_LEAVE_FULL_SCREEN:
        if (IsFullScreenView())
            ToggleFullScreen();
        break;
    case ID_NEXT_MOVIE:
        OpenNeighbour(true);
        break;
    case ID_PREVIOUS_MOVIE:
        OpenNeighbour(false);
        break;
    default:
        // New, Save, Print, Undo, Cut, Paste, the panes: nothing handles them.
        break;
    }
}

void CPlayerFrame::OnInitMenu() { UpdateExportMenuItem(); }

void CPlayerFrame::OnInitMenuPopup(QMenu* popup) { UpdatePopup(popup); }

void CPlayerFrame::EndOnSignal()
{
    m_exportDlg.CancelExport();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && window->isModal())
            window->close();
    }
    // Once the modal loops closed above have returned: close as Exit does;
    // an export still beginning is cancelled by its closed dialogs, so try
    // again shortly until nothing holds the close.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_exportDlg.CancelExport();
            if (!m_exportDlg.IsExporting())
                close();
            else
                QTimer::singleShot(10, this, [this] { EndOnSignal(); });
        },
        Qt::QueuedConnection);
}

bool CPlayerFrame::OnClose()
{
    if (!m_exportDlg.IsExporting())
        return true;
    ShowMessageBox(this, kCantExitWhileExporting, kExportInProgressCaption, MessageBoxIcon::Warning);
    return false;
}

void CPlayerFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Only a local file can be opened: a link from a browser is refused
    // while it is dragged, not accepted and then ignored.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
    else
        event->ignore();
}

void CPlayerFrame::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    // Opened once the drop is over: a message box shown inside the drop
    // would hold the dragging program until it is closed.
    QMetaObject::invokeMethod(
        this, [this, urls = event->mimeData()->urls()] { OnDropFiles(urls); }, Qt::QueuedConnection);
}

void CPlayerFrame::OnCopy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr)
        return;
    clipboard->clear();
    const std::vector<uint8_t> dib = m_view.CopyPicture();
    if (dib.empty())
        return;
    // A BMP file for programs that take one, and the same picture as an image.
    const std::vector<uint8_t> bmp = BmpFileFromPackedDib(dib);
    const QByteArray bmpBytes(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/bmp"), bmpBytes);
    data->setImageData(QImage::fromData(bmpBytes, "BMP"));
    clipboard->setMimeData(data);
}

void CPlayerFrame::OnAbout()
{
    CAboutBox box(QApplication::activeWindow());
    box.exec();
}

void CPlayerFrame::OnKeyboardShortcuts()
{
    CKeysBox box(QApplication::activeWindow());
    box.exec();
}

void CPlayerFrame::OnFileExport()
{
    // The menu item is grayed in both cases; this holds when it is reached otherwise.
    if (m_fileName.empty() || !m_exportDlg.Create(this))
        return;
    m_exportDlg.Window()->show();
}
