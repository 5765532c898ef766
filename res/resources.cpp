// The resource script: every resource of the player, once.
#include "res/resources.h"

#include <algorithm>
#include <iterator>

#include "res/version.h"

namespace {

// Holds the player's strings, menus, key tables, toolbar, dialogs and version block as
// compile-time arrays and hands them out through small accessor functions. The accessors return
// spans, references or pointers into these arrays without copying, so callers may keep what they
// get. Menus, key tables and toolbar carry command numbers rather than functions, and the same
// number finds a command's help text in the string table. That table must stay in ascending id
// order, because FindString searches it by halving.
constexpr StringResource kStrings[] = {
    {128, "Quenlo"},
    {32772, "Play the video\nPlay"},
    {32774, "Advance a frame\nAdvance"},
    {32776, "Double the video size\nDouble"},
    {32777, "Loop the video\nLoop"},
    {32778, "Display as if a negative...\nNegative"},
    {32781, "Enable or disable the sound"},
    {32783, "Move back a frame\nMove back"},
    {32784, "Export the file as an AVI"},
    {57345, "Ready"},
    {57600, "Create a new document\nNew"},
    {57601, "Open an existing document\nOpen"},
    {57602, "Close the active document\nClose"},
    {57603, "Save the active document\nSave"},
    {57604, "Save the active document with a new name\nSave As"},
    {57605, "Change the printing options\nPage Setup"},
    {57606, "Change the printer and printing options\nPrint Setup"},
    {57607, "Print the active document\nPrint"},
    {57609, "Display full pages\nPrint Preview"},
    {57632, "Erase the selection\nErase"},
    {57633, "Erase everything\nErase All"},
    {57634, "Copy the selection and put it on the Clipboard\nCopy"},
    {57635, "Cut the selection and put it on the Clipboard\nCut"},
    {57636, "Find the specified text\nFind"},
    {57637, "Insert Clipboard contents\nPaste"},
    {57640, "Repeat the last action\nRepeat"},
    {57641, "Replace specific text with different text\nReplace"},
    {57642, "Select the entire document\nSelect All"},
    {57643, "Undo the last action\nUndo"},
    {57644, "Redo the previously undone action\nRedo"},
    {57648, "Open another window for the active document\nNew Window"},
    {57649, "Arrange icons at the bottom of the window\nArrange Icons"},
    {57650, "Arrange windows so they overlap\nCascade Windows"},
    {57651, "Arrange windows as non-overlapping tiles\nTile Windows"},
    {57652, "Arrange windows as non-overlapping tiles\nTile Windows"},
    {57653, "Split the active window into panes\nSplit"},
    {57664, "Display program information, version number and copyright\nAbout"},
    {57665, "Quit the application; prompts to save documents\nExit"},
    {57680, "Switch to the next window pane\nNext Pane"},
    {57681, "Switch back to the previous window pane\nPrevious Pane"},
    {59392, "Show or hide the toolbar\nToggle ToolBar"},
    {59393, "Show or hide the status bar\nToggle StatusBar"},
    {61184, "Change the window size"},
    {61185, "Change the window position"},
    {61186, "Reduce the window to an icon"},
    {61187, "Enlarge the window to full size"},
    {61188, "Switch to the next document window"},
    {61189, "Switch to the previous document window"},
    {61190, "Close the active window and prompts to save the documents"},
    {61202, "Restore the window to normal size"},
    {61203, "Activate Task List"},
    {61215, "Activate this window"},
    {61402, "Open this document"},
};
// Catches a line dropped or added by accident. It checks the count but not the order, so a new
// string needs this number raised and its place in the id order chosen by hand.
static_assert(std::size(kStrings) == 53);

// The flags are starting states. The text after a tab is just a label: Ctrl+O works through
// kAccelerators, so a changed shortcut has to be edited in both places.
constexpr MenuItemResource kFileMenu[] = {
    {"&Open...\tCtrl+O", ID_FILE_OPEN, 0},
    {"Export &As Avi", ID_FILE_EXPORT, MF_GRAYED},
    {nullptr, 0, 0},
    {"&Print...\tCtrl+P", ID_FILE_PRINT, MF_GRAYED},
    {"Print Pre&view", ID_FILE_PRINT_PREVIEW, MF_GRAYED},
    {"P&rint Setup...", ID_FILE_PRINT_SETUP, MF_GRAYED},
    {nullptr, 0, 0},
    {"E&xit", ID_APP_EXIT, 0},
};
constexpr MenuItemResource kEditMenu[] = {
    {"&Copy\tCtrl+C", ID_EDIT_COPY, 0},
};
constexpr MenuItemResource kViewMenu[] = {
    {"&Toolbar", ID_VIEW_TOOLBAR, 0},  {"&Status Bar", ID_VIEW_STATUS_BAR, 0}, {"&Double Size", ID_DOUBLE_SIZE, 0},
    {"&Loop Video", ID_LOOP_VIDEO, 0}, {"&Negative", ID_NEGATIVE, 0},
};
// Sound starts with a check mark, while the toggles in the View menu start with no flags.
constexpr MenuItemResource kOptionsMenu[] = {
    {"&Sound", ID_SOUND, MF_CHECKED},
};
constexpr MenuItemResource kHelpMenu[] = {
    {"&About Quenlo...", ID_APP_ABOUT, 0},
    {nullptr, 0, 0},
    {"&Keyboard Shortcuts", ID_KEYBOARD_SHORTCUTS, 0},
};
// Each pop-up holds a span over one of the item arrays above, whose static storage keeps the span
// valid.
constexpr PopupResource kMainMenu[] = {
    {"&File", kFileMenu}, {"&Edit", kEditMenu}, {"&View", kViewMenu}, {"&Options", kOptionsMenu}, {"&Help", kHelpMenu},
};

// The flags tell commands apart as much as the key does: Ctrl+N is ID_FILE_NEW here, while plain N
// in PlayerKeys is ID_NEXT_MOVIE. Undo, cut, copy and paste have two keys each, such as Ctrl+X and
// Shift+Delete for cut.
constexpr AcceleratorResource kAccelerators[] = {
    {FVIRTKEY | FCONTROL, 'N', ID_FILE_NEW},
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY | FCONTROL, 'S', ID_FILE_SAVE},
    {FVIRTKEY | FCONTROL, 'P', ID_FILE_PRINT},
    {FVIRTKEY | FCONTROL, 'Z', ID_EDIT_UNDO},
    {FVIRTKEY | FCONTROL, 'X', ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, 'C', ID_EDIT_COPY},
    {FVIRTKEY | FCONTROL, 'V', ID_EDIT_PASTE},
    {FVIRTKEY | FALT, VK_BACK, ID_EDIT_UNDO},
    {FVIRTKEY | FSHIFT, VK_DELETE, ID_EDIT_CUT},
    {FVIRTKEY | FCONTROL, VK_INSERT, ID_EDIT_COPY},
    {FVIRTKEY | FSHIFT, VK_INSERT, ID_EDIT_PASTE},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
    {FVIRTKEY | FSHIFT, VK_F6, ID_PREV_PANE},
};

// The fourth word, 8, counts the entries after the header with separators included: six commands
// and two zeros. The six commands match the six button images of the bitmap in number, so a new
// button changes the count and the bitmap as well.
constexpr uint16_t kToolbar[] = {
    1, 16, 15, 8, ID_FILE_OPEN, ID_MOVE_BACK, ID_ADVANCE, ID_PLAY, 0, ID_EDIT_COPY, 0, ID_APP_ABOUT,
};

// Controls that nobody needs to address share IDC_STATIC, so they can't be told apart by id. The
// group box ends at 7 + 202 = 209 across and 7 + 49 = 56 down, which leaves a margin of 7 units in
// the 216 x 63 dialog.
constexpr DialogControlResource kAboutControls[] = {
    {"button", IDOK, "OK", 183, 15, 20, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0},
    {"static", IDC_STATIC, "Quenlo Application v1.1 RC1\nVersion " QUENLO_VERSION_TEXT, 39, 16, 142, 17,
     SS_CENTER | WS_GROUP, WS_EX_TRANSPARENT, 0},
    {"button", IDC_STATIC, nullptr, 7, 7, 202, 49, BS_GROUPBOX, 0, 0},
    {"static", IDC_STATIC, nullptr, 13, 14, 20, 20, SS_ICON, 0, IDR_MAINFRAME},
    {"static", IDC_STATIC, "Copyright (c) 2026 The Quenlo developers\nPlays .vid movies and exports them as AVI files",
     13, 36, 190, 17, SS_CENTER | SS_NOTIFY | WS_GROUP, WS_EX_TRANSPARENT, 0},
};
constexpr DialogResource kAboutDialog = {
    0,
    0,
    216,
    63,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "About",
    8,
    "MS Sans Serif",
    0,
    kAboutControls,
};

// The button ids are above 32767, so they don't fit the signed Id field and braces would reject
// them without the cast. 32769 is stored as -32767; casting Id back to uint16_t gives 32769 again.
// Launch stands between Begin and Done on screen but comes last in tab order.
constexpr DialogControlResource kExportControls[] = {
    {"button", int16_t(IDC_BEGIN), "&Begin", 14, 15, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0},
    {"button", int16_t(IDC_DONE), "&Done", 121, 15, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, 0},
    {"msctls_progress32", IDC_PROGRESS, nullptr, 15, 38, 157, 15, WS_BORDER, 0, 0},
    {"button", int16_t(IDC_LAUNCH), "&Launch", 68, 15, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, 0},
};
// DS_SETFONT together with DS_FIXEDSYS makes up the Windows style DS_SHELLFONT, the usual
// companion of the MS Shell Dlg font.
constexpr DialogResource kExportDialog = {
    0,
    0,
    186,
    90,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    0,
    "Export As Avi",
    8,
    "MS Shell Dlg",
    400,
    kExportControls,
};

// Both version texts come from one macro and so can't drift apart. The numeric versions in
// kVersion are built from four separate macros.
constexpr VersionString kVersionStrings[] = {
    {"FileDescription", "Quenlo Module"}, {"FileVersion", QUENLO_VERSION_COMMAS},
    {"InternalName", "Quenlo"},           {"OriginalFilename", "Quenlo.exe"},
    {"ProductName", "Quenlo Module"},     {"ProductVersion", QUENLO_VERSION_COMMAS},
};
constexpr uint32_t VOS__WINDOWS32 = 0x00000004;
// The mask names the flag bits that count, and the zero after it says that none of them is set.
// Language 0x0409 is US English and code page 0x04B0 is 1200, Unicode.
constexpr VersionResource kVersion = {
    {QUENLO_VERSION_MAJOR, QUENLO_VERSION_MINOR, QUENLO_VERSION_PATCH, QUENLO_VERSION_TWEAK},
    {QUENLO_VERSION_MAJOR, QUENLO_VERSION_MINOR, QUENLO_VERSION_PATCH, QUENLO_VERSION_TWEAK},
    0x3F,
    0,
    VOS__WINDOWS32,
    0x0409,
    0x04B0,
    kVersionStrings,
};

}  // namespace

std::span<const StringResource> StringTable() { return kStrings; }

const char* FindString(uint16_t id)
{
    // Finds the first entry whose id is not below the wanted one, which may be a different id or
    // the end of the table.
    const auto* it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                                      [](const StringResource& s, uint16_t key) { return s.Id < key; });
    // The end test has to come first, since an id above 61402 leaves nothing to read. For 57608
    // the search stops at 57609, the ids differ and the result is null.
    return it != std::end(kStrings) && it->Id == id ? it->Text : nullptr;
}

std::span<const PopupResource> MainMenu() { return kMainMenu; }

std::span<const AcceleratorResource> MainAccelerators() { return kAccelerators; }

std::span<const AcceleratorResource> PlayerKeys()
{
    // Must be static: the returned span points into this array, and an ordinary local would be
    // gone after the return. Right and Shift+Right differ in their flags alone, so a lookup has to
    // compare the modifiers too.
    static constexpr AcceleratorResource keys[] = {
        {FVIRTKEY, VK_SPACE, ID_PLAY},
        {FVIRTKEY, VK_RIGHT, ID_ADVANCE},
        {FVIRTKEY, VK_OEM_PERIOD, ID_ADVANCE},
        {FVIRTKEY, VK_LEFT, ID_MOVE_BACK},
        {FVIRTKEY, VK_OEM_COMMA, ID_MOVE_BACK},
        {FVIRTKEY | FCONTROL, 'Q', ID_APP_EXIT},
        {FVIRTKEY, VK_HOME, ID_FIRST_FRAME},
        {FVIRTKEY, VK_END, ID_LAST_FRAME},
        {FVIRTKEY | FSHIFT, VK_RIGHT, ID_SKIP_ON},
        {FVIRTKEY | FSHIFT, VK_LEFT, ID_SKIP_BACK},
        {FVIRTKEY, VK_NEXT, ID_JUMP_ON},
        {FVIRTKEY, VK_PRIOR, ID_JUMP_BACK},
        {FVIRTKEY, VK_F11, ID_FULL_SCREEN},
        {FVIRTKEY, VK_ESCAPE, ID_LEAVE_FULL_SCREEN},
        {FVIRTKEY, 'N', ID_NEXT_MOVIE},
        {FVIRTKEY, 'P', ID_PREVIOUS_MOVIE},
    };
    return keys;
}

// These texts are written by hand and not derived from the key tables, so a changed binding in
// PlayerKeys or kAccelerators needs its line here changed too. Some lines, such as Tab and Alt,
// have no entry in either table.
std::span<const KeyDescription> KeyDescriptions()
{
    static constexpr KeyDescription keys[] = {
        {"Space", "Play or pause"},
        {"Right, Period", "Advance a frame"},
        {"Left, Comma", "Move back a frame"},
        {"Home", "First frame"},
        {"End", "Last frame"},
        {"Shift+Right", "5 seconds on"},
        {"Shift+Left", "5 seconds back"},
        {"Page Down", "30 seconds on"},
        {"Page Up", "30 seconds back"},
        {"N", "Next movie in the folder"},
        {"P", "Previous movie in the folder"},
        {"F11, double-click", "Full screen on or off"},
        {"Escape", "Leave full screen"},
        {"Ctrl+O", "Open a movie"},
        {"Ctrl+C, Ctrl+Insert", "Copy the picture"},
        {"Ctrl+Q", "Exit"},
        {"Tab, Shift+Tab", "Move through the buttons, the seek bar and the picture"},
        {"Space, Enter", "Press the focused button"},
        {"Alt", "Enter the menu bar"},
    };
    return keys;
}

// The span includes the four header words, so the command ids begin at index 4.
std::span<const uint16_t> ToolbarResource() { return kToolbar; }

const DialogResource* FindDialog(uint16_t id)
{
    switch (id) {
    case IDD_ABOUTBOX:
        return &kAboutDialog;
    case IDD_EXPORT:
        return &kExportDialog;
    }
    // Callers have to test for null before they use the template.
    return nullptr;
}

const VersionResource& VersionBlock() { return kVersion; }
