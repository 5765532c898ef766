#pragma once
// The update-UI map: check and enabled states the frame keeps for some
// command ids, applied to the menu items with those ids whenever a pop-up
// menu holding them opens, and to toolbar buttons when the map says so.
#include <cstdint>
#include <span>
#include <vector>

class QAction;
class QMenu;
class QToolBar;

// Where an entry of the map applies.
constexpr uint32_t UPDUI_MENUPOPUP = 0x1;
constexpr uint32_t UPDUI_TOOLBAR = 0x2;

struct UpdateUIEntry
{
    uint16_t Id;
    uint32_t Elements;  // UPDUI_MENUPOPUP, UPDUI_TOOLBAR
};

class CUpdateUI
{
public:
    // Every entry starts enabled and unchecked.
    explicit CUpdateUI(std::span<const UpdateUIEntry> map);

    void SetCheck(uint16_t id, bool checked);
    bool IsChecked(uint16_t id) const;
    void UIAddToolBar(QToolBar* toolBar);
    // Applies the map to the popup's items (a menu about to open).
    void UpdatePopup(QMenu* popup) const;
    // Applies the map's toolbar entries to the registered toolbars.
    void UpdateToolBars() const;

private:
    struct State
    {
        UpdateUIEntry Entry;
        bool Checked = false;
        bool Enabled = true;
    };
    static void Apply(const State& state, QAction* action);

    std::vector<State> m_states;
    std::vector<QToolBar*> m_toolBars;
};
