// The bars and the state of the commands: enabling, check marks, the bar
// toggles, the View and Options toggles, and the window's size.
#include <algorithm>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMoveEvent>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>

#include "app/player_frame.h"
#include "app/seek_bar.h"

namespace {

void SetActionState(QAction* action, bool enabled, bool checked)
{
    if (action == nullptr)
        return;
    action->setEnabled(enabled);
    if (action->isCheckable() || checked) {
        action->setCheckable(true);
        action->setChecked(checked);
    }
}

}  // namespace

void CPlayerFrame::EnableMovieCommands(bool enable)
{
    // Copy's toolbar button and menu item are one action.
    for (uint16_t id : {ID_PLAY, ID_ADVANCE, ID_MOVE_BACK, ID_EDIT_COPY})
        SetActionState(CommandAction(id), enable, false);
}

void CPlayerFrame::SetPlayingButtons(bool playing)
{
    SetActionState(CommandAction(ID_PLAY), true, playing);
    SetActionState(CommandAction(ID_ADVANCE), !playing, false);
    SetActionState(CommandAction(ID_MOVE_BACK), !playing, false);
    // Set whenever playback starts or stops for the user, before the engine
    // has quite got there: told once it has.
    QMetaObject::invokeMethod(
        this, [this] { StateChanged(false); }, Qt::QueuedConnection);
}

void CPlayerFrame::UpdateExportMenuItem()
{
    SetActionState(CommandAction(ID_FILE_EXPORT), !m_exportDlg.IsWindow() && !m_fileName.empty(), false);
}

void CPlayerFrame::OnToggleToolbar() { ToggleBar(ToolBar(), ID_VIEW_TOOLBAR); }

void CPlayerFrame::OnToggleStatusBar() { ToggleBar(StatusBarWindow(), ID_VIEW_STATUS_BAR); }

void CPlayerFrame::ToggleBar(QWidget* bar, uint16_t id)
{
    if (IsFullScreenView()) {
        // Hidden in full screen: the bar shows or not when it is left.
        bool& shown = id == ID_VIEW_TOOLBAR ? m_toolBarShown : m_statusBarShown;
        shown = !shown;
        SetCheck(id, shown);
        return;
    }
    if (bar != nullptr) {
        const bool visible = !bar->isVisible();
        bar->setVisible(visible);
        SetCheck(id, visible);
    }
    LayoutBars();
    ResizeToPicture();
}

void CPlayerFrame::CreateSeekBar()
{
    QStatusBar* bar = StatusBarWindow();
    if (bar == nullptr)
        return;
    // Between "Ready" (and the menu prompts) and the position pane, taking
    // the room the prompt leaves.
    m_seekBar = new CSeekBar(bar);
    bar->addPermanentWidget(m_seekBar, 1);
    m_positionPane = new QLabel(bar);
    m_positionPane->setObjectName(QStringLiteral("position"));
    // Clear of the window's right edge.
    m_positionPane->setContentsMargins(0, 0, 6, 0);
    bar->addPermanentWidget(m_positionPane);
    connect(m_seekBar, &CSeekBar::Moved, this, [this](uint64_t ms) { SeekToMs(ms); });
    ShowSeekPosition();
}

QSize CPlayerFrame::PictureRoom(int barHeight, int menuHeight) const
{
    const QScreen* display = screen();
    if (display == nullptr)
        return {};
    const QRect area = display->availableGeometry();
    return QSize(area.width() - m_frameMargins.left() - m_frameMargins.right() - 2 * CPlayerView::kEdge,
                 area.height() - m_frameMargins.top() - m_frameMargins.bottom() - menuHeight - barHeight
                     - 2 * CPlayerView::kEdge)
        .expandedTo(QSize(1, 1));
}

void CPlayerFrame::ResizeToPicture()
{
    if (IsFullScreenView())
        return;
    // While the window is not shown yet, both bars count whatever their state.
    const bool shown = isVisible();
    int barHeight = 0;
    if (QToolBar* bar = ToolBar(); bar != nullptr && (!shown || bar->isVisible()))
        barHeight += bar->sizeHint().height();
    if (QStatusBar* bar = StatusBarWindow(); bar != nullptr && (!shown || bar->isVisible()))
        barHeight += bar->sizeHint().height();
    const int k = m_view.IsDoubleSize() ? 2 : 1;
    // A picture narrower than the bars gets a window as wide as they are, so
    // that no menu title or button folds away behind an extension button;
    // the view shows the picture at its place and size all the same.
    QMenuBar* menu = menuBar();
    int barsWidth = menu->sizeHint().width();
    if (QToolBar* bar = ToolBar(); bar != nullptr && (!shown || bar->isVisible()))
        barsWidth = std::max(barsWidth, bar->sizeHint().width());
    QSize picture(m_movie.File().Width() * k, m_movie.File().Height() * k);
    int clientWidth = std::max(picture.width() + 2 * CPlayerView::kEdge, barsWidth);
    // The menu bar is part of the window here, above the client area.
    int menuHeight = menu->hasHeightForWidth() ? menu->heightForWidth(clientWidth) : menu->sizeHint().height();
    // Where the screen is smaller, the largest picture that fits it, aspect
    // kept: the window never runs off the screen, nor its backing store
    // past it.
    if (const QSize room = PictureRoom(barHeight, menuHeight);
        !room.isEmpty() && (picture.width() > room.width() || picture.height() > room.height())) {
        picture = picture.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        clientWidth = std::max(picture.width() + 2 * CPlayerView::kEdge, barsWidth);
        menuHeight = menu->hasHeightForWidth() ? menu->heightForWidth(clientWidth) : menu->sizeHint().height();
    }
    m_view.SetShownSize(picture);
    const int clientHeight = picture.height() + barHeight + 2 * CPlayerView::kEdge;
    const QSize size(clientWidth, clientHeight + menuHeight);
    if (devicePixelRatioF() == 1.0) {
        setFixedSize(size);
    } else {
        // Scaled, the window asks to be resized in steps of the scale; a
        // window manager (jwm) takes a window whose smallest and largest
        // sizes are then one for a full-screen one. One pixel of play keeps
        // it the size asked for.
        setMinimumSize(size);
        setMaximumSize(size + QSize(1, 1));
        resize(size);
    }
    KeepOnScreen();
}

void CPlayerFrame::KeepOnScreen()
{
    const QScreen* display = screen();
    if (!isVisible() || display == nullptr || windowHandle() == nullptr)
        return;
    // A window that grew past the screen's edge is moved back inside it,
    // title bar and close box included.
    const QRect area = display->availableGeometry();
    // For a window, move() places its frame.
    const QRect outer(frameGeometry().topLeft(), size().grownBy(m_frameMargins));
    QPoint topLeft = outer.topLeft();
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - outer.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - outer.height())));
    if (topLeft != outer.topLeft())
        move(topLeft);
}

void CPlayerFrame::moveEvent(QMoveEvent* event)
{
    CFrameWindow::moveEvent(event);
    // The window manager's frame is known once the window is placed: a
    // window fitted without it is fitted again.
    if (QWindow* window = windowHandle(); window != nullptr && !IsFullScreenView()) {
        const QMargins margins = window->frameMargins();
        if (margins != m_frameMargins) {
            m_frameMargins = margins;
            ResizeToPicture();
        }
    }
}

void CPlayerFrame::ToggleFullScreen()
{
    if (!IsFullScreenView()) {
        m_toolBarShown = ToolBar() != nullptr && ToolBar()->isVisible();
        m_statusBarShown = StatusBarWindow() != nullptr && StatusBarWindow()->isVisible();
        m_view.SetFullScreen(true);
        menuBar()->hide();
        if (ToolBar() != nullptr)
            ToolBar()->hide();
        if (StatusBarWindow() != nullptr)
            StatusBarWindow()->hide();
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        showFullScreen();
        m_view.setFocus();
        return;
    }
    m_view.SetFullScreen(false);
    // The window goes back to its place by itself; a move here, while the
    // window manager's frame is still away, would put the window's inside
    // where its frame was.
    showNormal();
    menuBar()->show();
    if (ToolBar() != nullptr)
        ToolBar()->setVisible(m_toolBarShown);
    if (StatusBarWindow() != nullptr)
        StatusBarWindow()->setVisible(m_statusBarShown);
    LayoutBars();
    ResizeToPicture();
}

void CPlayerFrame::OnDoubleSize()
{
    m_view.SetDoubleSize(!m_view.IsDoubleSize());
    SetCheck(ID_DOUBLE_SIZE, m_view.IsDoubleSize());
    ResizeToPicture();
}

void CPlayerFrame::OnLoopVideo()
{
    m_engine.SetLoop(!m_engine.Loop());
    SetCheck(ID_LOOP_VIDEO, m_engine.Loop());
}

void CPlayerFrame::OnNegative()
{
    m_view.SetNegative(!m_view.IsNegative());
    SetCheck(ID_NEGATIVE, m_view.IsNegative());
}

void CPlayerFrame::OnSound()
{
    m_engine.SetSoundOn(!m_engine.SoundOn());
    SetCheck(ID_SOUND, m_engine.SoundOn());
}
