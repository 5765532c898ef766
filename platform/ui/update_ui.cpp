/*
 * Keeps a checked and an enabled state for each map entry and copies them onto QActions whose data
 * holds the same command id. SetCheck changes only the stored state; menus and buttons follow when
 * UpdatePopup or UpdateToolBars next runs. Toolbars are held as plain pointers, so they must
 * outlive the calls to UpdateToolBars.
 */
#include "platform/ui/update_ui.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

CUpdateUI::CUpdateUI(std::span<const UpdateUIEntry> map)
{
    for (const UpdateUIEntry& entry : map)
        m_states.push_back(State {entry});
}

void CUpdateUI::SetCheck(uint16_t id, bool checked)
{
    for (State& state : m_states) {
        if (state.Entry.Id == id)
            state.Checked = checked;
    }
}

bool CUpdateUI::IsChecked(uint16_t id) const
{
    for (const State& state : m_states) {
        if (state.Entry.Id == id)
            return state.Checked;
    }
    return false;
}

void CUpdateUI::UIAddToolBar(QToolBar* toolBar)
{
    if (toolBar != nullptr)
        m_toolBars.push_back(toolBar);
}

void CUpdateUI::Apply(const State& state, QAction* action)
{
    // Overwrites whatever enabled state the action was given elsewhere.
    action->setEnabled(state.Enabled);
    // Only a checked item is checkable, so an unchecked one shows no box.
    action->setCheckable(state.Checked);
    action->setChecked(state.Checked);
}

void CUpdateUI::UpdatePopup(QMenu* popup) const
{
    for (QAction* action : popup->actions()) {
        for (const State& state : m_states) {
            // Elements is a bit mask: 0x3 passes both this test and the toolbar one. An action
            // without data reads as id 0.
            if ((state.Entry.Elements & UPDUI_MENUPOPUP) && action->data().toUInt() == state.Entry.Id)
                Apply(state, action);
        }
    }
}

void CUpdateUI::UpdateToolBars() const
{
    for (QToolBar* toolBar : m_toolBars) {
        for (QAction* action : toolBar->actions()) {
            for (const State& state : m_states) {
                if ((state.Entry.Elements & UPDUI_TOOLBAR) && action->data().toUInt() == state.Entry.Id)
                    Apply(state, action);
            }
        }
    }
}
