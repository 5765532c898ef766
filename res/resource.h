#pragma once
// Resource numbers and the style bits the resource tables use. The numbers
// are the program's command ids: menu, toolbar and accelerators name
// commands by them, and the frame routes them.
#include <cstdint>

// Everything that belongs to the main window: menu, accelerators, toolbar,
// toolbar bitmap, icon, and the string with the application's name.
constexpr uint16_t IDR_MAINFRAME = 128;
constexpr uint16_t IDD_ABOUTBOX = 100;
constexpr uint16_t IDD_EXPORT = 201;

// Commands.
constexpr uint16_t ID_PLAY = 32772;
constexpr uint16_t ID_ADVANCE = 32774;
constexpr uint16_t ID_DOUBLE_SIZE = 32776;
constexpr uint16_t ID_LOOP_VIDEO = 32777;
constexpr uint16_t ID_NEGATIVE = 32778;
constexpr uint16_t ID_SOUND = 32781;
constexpr uint16_t ID_MOVE_BACK = 32783;
constexpr uint16_t ID_FILE_EXPORT = 32784;
// Beside the menu's commands: moving through the movie and its folder, full
// screen, and the box that lists the keys.
constexpr uint16_t ID_FIRST_FRAME = 32785;
constexpr uint16_t ID_LAST_FRAME = 32786;
constexpr uint16_t ID_SKIP_ON = 32787;  // 5 s
constexpr uint16_t ID_SKIP_BACK = 32788;
constexpr uint16_t ID_JUMP_ON = 32789;  // 30 s
constexpr uint16_t ID_JUMP_BACK = 32790;
constexpr uint16_t ID_FULL_SCREEN = 32791;
constexpr uint16_t ID_LEAVE_FULL_SCREEN = 32792;
constexpr uint16_t ID_NEXT_MOVIE = 32793;
constexpr uint16_t ID_PREVIOUS_MOVIE = 32794;
constexpr uint16_t ID_KEYBOARD_SHORTCUTS = 32795;
constexpr uint16_t ID_FILE_NEW = 57600;
constexpr uint16_t ID_FILE_OPEN = 57601;
constexpr uint16_t ID_FILE_SAVE = 57603;
constexpr uint16_t ID_FILE_PRINT_SETUP = 57606;
constexpr uint16_t ID_FILE_PRINT = 57607;
constexpr uint16_t ID_FILE_PRINT_PREVIEW = 57609;
constexpr uint16_t ID_EDIT_COPY = 57634;
constexpr uint16_t ID_EDIT_CUT = 57635;
constexpr uint16_t ID_EDIT_PASTE = 57637;
constexpr uint16_t ID_EDIT_UNDO = 57643;
constexpr uint16_t ID_APP_ABOUT = 57664;
constexpr uint16_t ID_APP_EXIT = 57665;
constexpr uint16_t ID_NEXT_PANE = 57680;
constexpr uint16_t ID_PREV_PANE = 57681;
constexpr uint16_t ID_VIEW_TOOLBAR = 59392;
constexpr uint16_t ID_VIEW_STATUS_BAR = 59393;

// Strings that are no command.
constexpr uint16_t IDS_IDLE_MESSAGE = 57345;  // "Ready"

// Controls of the export dialog.
constexpr uint16_t IDC_BEGIN = 32769;
constexpr uint16_t IDC_LAUNCH = 32770;
constexpr uint16_t IDC_DONE = 32771;
constexpr uint16_t IDC_PROGRESS = 1002;

// Dialog results and the OK button's id.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int16_t IDC_STATIC = -1;

// Window and control styles, with their classic values.
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_GROUP = 0x00020000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr uint32_t DS_MODALFRAME = 0x80;
constexpr uint32_t DS_SETFONT = 0x40;
constexpr uint32_t DS_FIXEDSYS = 0x08;
constexpr uint32_t BS_PUSHBUTTON = 0x0;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
constexpr uint32_t BS_GROUPBOX = 0x7;
constexpr uint32_t BS_TYPEMASK = 0xF;
constexpr uint32_t SS_CENTER = 0x1;
constexpr uint32_t SS_ICON = 0x3;
constexpr uint32_t SS_TYPEMASK = 0x1F;
constexpr uint32_t SS_NOTIFY = 0x100;

// Menu item flags.
constexpr uint32_t MF_GRAYED = 0x1;
constexpr uint32_t MF_CHECKED = 0x8;

// Accelerator flags and the virtual keys the table uses.
constexpr uint8_t FVIRTKEY = 0x01;
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_PRIOR = 0x21;  // Page Up
constexpr uint16_t VK_NEXT = 0x22;  // Page Down
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
constexpr uint16_t VK_F6 = 0x75;
constexpr uint16_t VK_F11 = 0x7A;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_OEM_COMMA = 0xBC;
constexpr uint16_t VK_OEM_PERIOD = 0xBE;
