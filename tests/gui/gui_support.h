#pragma once
// Shared pieces of the GUI tests: the message-box, file-dialog and launch
// helpers taken over, a main window made as Run makes it, and small movies.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QToolBar>

#include "app/player_frame.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/launch.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/message_box.h"
#include "tests/support/vid_bytes.h"

// Takes every message box, file dialog and launch while it lives.
class CUiRecorder
{
public:
    CUiRecorder()
    {
        SetMessageBoxHandler([this](const MessageBoxRequest& r) { Boxes.push_back(r); });
        SetFileDialogHandler([this](const FileDialogRequest& r) {
            Dialogs.push_back(r);
            return DialogAnswer;
        });
        SetLaunchHandler([this](const std::string& path) {
            Launches.push_back(path);
            return true;
        });
    }
    ~CUiRecorder()
    {
        SetMessageBoxHandler({});
        SetFileDialogHandler({});
        SetLaunchHandler({});
    }

    std::vector<MessageBoxRequest> Boxes;
    std::vector<FileDialogRequest> Dialogs;
    std::vector<std::string> Launches;
    std::optional<std::string> DialogAnswer;  // what the next file dialog returns
};

// Puts the export dialog in and out of an export without running one.
class CExportDlgTestAccess
{
public:
    static void SetExporting(CExportDlg& dialog, bool on) { dialog.m_exporting = on; }
};

// A registered loop and a created main window, as Run has them before the
// loop runs.
class CPlayerFixture
{
public:
    CPlayerFixture()
    {
        g_module.RegisterLoop(&Loop);
        Frame = std::make_unique<CPlayerFrame>();
        Frame->CreateFrameWindow();
    }
    ~CPlayerFixture()
    {
        Frame.reset();
        g_module.UnregisterLoop();
    }
    // Shows the window and waits until it is exposed.
    void Show()
    {
        Frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(Frame.get()));
    }

    CUiRecorder Ui;
    CMainLoop Loop;
    std::unique_ptr<CPlayerFrame> Frame;
};

// The size of the area below the menu bar.
inline QSize ClientSize(const CPlayerFrame& frame)
{
    return QSize(frame.width(), frame.height() - frame.menuBar()->height());
}

// The width of the view for a picture (sunken edge included) `width` wide:
// at least as wide as the menu bar and a shown toolbar, so none folds away.
inline int FittedViewWidth(const CPlayerFrame& frame, int width)
{
    int bars = frame.menuBar()->sizeHint().width();
    if (frame.ToolBar() != nullptr && frame.ToolBar()->isVisible())
        bars = std::max(bars, frame.ToolBar()->sizeHint().width());
    return std::max(width, bars);
}

// The view as painted.
inline QImage ViewImage(const CPlayerFrame& frame)
{
    return const_cast<CPlayerView&>(frame.View()).grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// A palette whose entry i is (i, 63 - i, i / 2) in 6-bit intensities; on the
// screen each becomes value << 2.
inline VidBytes& RampPalette(VidBytes& v)
{
    return v.PaletteOf([](int i) { return std::tuple<int, int, int>(i & 63, 63 - (i & 63), (i & 63) / 2); });
}

inline QRgb RampColour(int index)
{
    const int i = index & 63;
    return qRgb(i << 2, (63 - i) << 2, (i / 2) << 2);
}

// A movie of `frames` run-coded frames of width x height: frame k fills row
// y with palette index (y + k) % 64, one fill code per at most 127 pixels.
inline std::vector<uint8_t> StripeMovie(uint16_t frames, uint16_t width, uint16_t height)
{
    VidBytes v = VidBytes::Header(frames, width, height);
    RampPalette(v);
    for (uint16_t k = 0; k < frames; ++k) {
        v.U8(3).U16(1);
        for (uint16_t y = 0; y < height; ++y) {
            for (uint16_t x = 0; x < width;) {
                const uint16_t n = uint16_t(std::min<int>(127, width - x));
                v.U8(uint8_t(0x80 + n)).U8(uint8_t((y + k) % 64));
                x = uint16_t(x + n);
            }
        }
    }
    return v.Bytes;
}
