// The bars and the state of the commands: enabling, check marks, the bar
// toggles, the View and Options toggles, and the window's size.
#include <algorithm>

#include <QAction>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/player_frame.h"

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
}

void CPlayerFrame::UpdateExportMenuItem()
{
    SetActionState(CommandAction(ID_FILE_EXPORT), !m_exportDlg.IsWindow() && !m_fileName.empty(), false);
}

void CPlayerFrame::OnToggleToolbar()
{
    ToggleBar(ToolBar(), ID_VIEW_TOOLBAR);
}

void CPlayerFrame::OnToggleStatusBar()
{
    ToggleBar(StatusBarWindow(), ID_VIEW_STATUS_BAR);
}

void CPlayerFrame::ToggleBar(QWidget* bar, uint16_t id)
{
    if (bar != nullptr) {
        const bool visible = !bar->isVisible();
        bar->setVisible(visible);
        SetCheck(id, visible);
    }
    LayoutBars();
    ResizeToPicture();
}

void CPlayerFrame::ResizeToPicture()
{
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
    const int clientWidth = std::max(int(m_movie.File().Width()) * k + 2 * CPlayerView::kEdge, barsWidth);
    const int clientHeight = m_movie.File().Height() * k + barHeight + 2 * CPlayerView::kEdge;
    // The menu bar is part of the window here, above the client area.
    const int menuHeight = menu->hasHeightForWidth() ? menu->heightForWidth(clientWidth) : menu->sizeHint().height();
    setFixedSize(clientWidth, clientHeight + menuHeight);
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
