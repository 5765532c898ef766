#pragma once
// The program's resources as data: string table, menu 128, accelerator table
// 128, toolbar 128, dialogs 100 and 201 (in dialog units), version block.
// Bitmap 128 and icon 128 are files beside this one, compiled in as Qt
// resources (see the paths below). Everything lives for the whole run.
#include <cstdint>
#include <span>

#include "res/resource.h"

struct StringResource
{
    uint16_t Id;
    const char* Text;
};

// All strings, in ascending id order.
std::span<const StringResource> StringTable();
// The text of string `id`, or null when there is none.
const char* FindString(uint16_t id);

// A menu item; a null Text is a separator. Text holds the mnemonic ('&') and,
// after a tab, the shortcut shown at the right.
struct MenuItemResource
{
    const char* Text;
    uint16_t Id;
    uint32_t Flags;  // MF_GRAYED, MF_CHECKED
};

struct PopupResource
{
    const char* Text;
    std::span<const MenuItemResource> Items;
};

// Menu 128: the main window's menu bar, pop-ups in order.
std::span<const PopupResource> MainMenu();

struct AcceleratorResource
{
    uint8_t Flags;  // FVIRTKEY with FSHIFT, FCONTROL, FALT
    uint16_t Key;  // virtual key: 'A'..'Z', the VK_ names of resource.h
    uint16_t Command;
};

// Accelerator table 128, in order.
std::span<const AcceleratorResource> MainAccelerators();
// The player's keys beside table 128: Space plays and pauses, Right and
// Period advance, Left and Comma move back, Ctrl+Q exits; Home, End,
// Shift+arrows and Page Up/Down jump; F11 and Escape for full screen; N and P
// for the folder's next and previous movie.
std::span<const AcceleratorResource> PlayerKeys();

// Every key the player takes, as the Keyboard Shortcuts box lists it.
struct KeyDescription
{
    const char* Keys;
    const char* Action;
};
std::span<const KeyDescription> KeyDescriptions();

// Toolbar 128 (resource type 241): words version, image width, image height,
// item count, then the items' command ids, 0 for a separator.
std::span<const uint16_t> ToolbarResource();

// A control of a dialog template; position and size in dialog units.
struct DialogControlResource
{
    const char* ClassName;  // "button", "static", "msctls_progress32"
    int16_t Id;
    const char* Text;  // may hold a line break; null for none
    int16_t X, Y, Cx, Cy;
    uint32_t Style;  // WS_CHILD and WS_VISIBLE are implied
    uint32_t ExStyle;
    uint16_t Icon;  // SS_ICON controls: the icon's number
};

struct DialogResource
{
    int16_t X, Y, Cx, Cy;
    uint32_t Style;
    uint32_t ExStyle;
    const char* Caption;
    uint16_t PointSize;
    const char* FontName;
    uint16_t Weight;  // 0: normal
    std::span<const DialogControlResource> Controls;  // also the tab order
};

// Dialog 100 (About) or 201 (Export As Avi); null for any other number.
const DialogResource* FindDialog(uint16_t id);

struct VersionString
{
    const char* Key;
    const char* Value;
};

struct VersionResource
{
    uint16_t FileVersion[4];
    uint16_t ProductVersion[4];
    uint32_t FileFlagsMask;
    uint32_t FileFlags;
    uint32_t FileOS;
    uint16_t Language;
    uint16_t CodePage;
    std::span<const VersionString> Strings;
};

const VersionResource& VersionBlock();

// Bitmap 128: 96 x 15, 4 bits per pixel, six 16 x 15 button images.
inline constexpr const char* kToolbarBitmapPath = ":/quenlo/toolbar.bmp";
// Icon 128: 32 x 32 and 16 x 16, 16 colours, opaque.
inline constexpr const char* kIconPath = ":/quenlo/quenlo.ico";
// The same icon drawn large, for desktops.
inline constexpr const char* kLargeIconPath = ":/quenlo/quenlo-256.png";

// Texts of the export guards, shared by the main window and the export dialog.
inline constexpr const char* kExportInProgressCaption = "Export In Progress";
inline constexpr const char* kCantExitWhileExporting = "Can't exit whilst export is in progress!";
inline constexpr const char* kCantOpenWhileExporting = "Can't open a new file whilst export is in progress!";
