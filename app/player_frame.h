#pragma once
// The main window and the owner of everything for the whole run: the view,
// the movie, the playback state, the sound output, the timer and the export
// dialog. Every command, every private message and every way of opening a
// file arrives here and is routed by command id.
#include <cstdint>
#include <functional>
#include <string>

#include <QEvent>

#include "export/export_dialog.h"
#include "platform/clock.h"
#include "platform/ui/frame_window.h"
#include "platform/ui/main_loop.h"
#include "platform/ui/update_ui.h"
#include "playback/frame_seeker.h"
#include "playback/mm_timer.h"
#include "playback/playback_engine.h"
#include "playback/player_view.h"
#include "playback/wave_out.h"
#include "vid/movie.h"

class QLabel;
class QMimeData;

// "m:ss.s": a time in samples of the sound track, to the tenth of a second
// below it.
std::string PositionText(uint64_t samples);

// Posted by the timer's client to the main window, both parameters 0.
constexpr QEvent::Type WM_PLAYBACK_TICK = QEvent::Type(0x800E);

class CPlayerFrame : public CFrameWindow,
                     public CUpdateUI,
                     public IMessagePreFilter,
                     public IIdleHandler,
                     public ITimerClient,
                     public IPlaybackPicture
{
    Q_OBJECT

public:
    // The frame itself (player_frame.cpp).
    CPlayerFrame();
    ~CPlayerFrame() override;
    // Creates the window: title, menu and accelerators, then the bars, the
    // view and the starting state, fitted to a 320 x 200 picture.
    bool CreateFrameWindow();
    // Translates the accelerator table for the main window.
    bool PreFilter(QObject* receiver, QEvent* event) override;
    // Refreshes the toolbar from the update-UI map; returns false.
    bool OnIdlePass() override;
    // Timer thread: posts WM_PLAYBACK_TICK and touches nothing else.
    void OnTimer(uint32_t userValue) override;

    const CPlayerView& View() const { return m_view; }
    const CVidMovie& Movie() const { return m_movie; }
    CExportDlg& ExportDialog() { return m_exportDlg; }
    bool IsPlaying() const { return m_engine.IsPlaying(); }

    // What playback runs on: by default the process clock (ms), m_timer and
    // m_waveOut. Tests put fakes in their place; they must outlive the frame.
    using PlaybackServices = CPlaybackServices;
    const PlaybackServices& PlaybackServicesInUse() const { return m_engine.Services(); }
    void SetPlaybackServices(const PlaybackServices& services) { m_engine.SetServices(services); }

    // Ends the player as File > Exit does, for a signal: an export under way
    // is abandoned (its file removed) and open dialogs and boxes are closed
    // first, so that nothing holds the close.
    void EndOnSignal();

    // Opening files (player_frame_open.cpp).
    void OpenFromCommandLine(const std::string& tail);
    // `name` is what the user sees, `path` what is opened.
    void LoadMovieFile(const std::string& name, const std::string& path);
    void UpdateTitle();

    // Bars, command states and the window's size (player_frame_ui.cpp).
    void EnableMovieCommands(bool enable);
    void SetPlayingButtons(bool playing) override;
    void UpdateExportMenuItem();
    void ResizeToPicture();

private:
    // The frame itself: routing, the close guard, drops, the clipboard copy,
    // About and Export (player_frame.cpp).
    void OnCreate();
    void OnCommand(uint16_t id) override;
    void OnInitMenu() override;
    void OnInitMenuPopup(QMenu* popup) override;
    bool OnClose() override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void OnCopy();
    void OnAbout();
    void OnFileExport();

    // Opening files (player_frame_open.cpp).
    void OnOpen();
    void OnDropFiles(const QList<QUrl>& files);
    // True (after telling the user) when an export forbids opening a file.
    bool RefuseOpenWhileExporting();

    // Bars and the View and Options toggles (player_frame_ui.cpp).
    void OnToggleToolbar();
    void OnToggleStatusBar();
    // Shows the bar when hidden, else hides it; its check mark follows.
    void ToggleBar(QWidget* bar, uint16_t id);
    void OnDoubleSize();
    void OnLoopVideo();
    void OnNegative();
    void OnSound();

    // What the playback engine shows on (player_frame.cpp).
    void DecodeEntry(uint32_t index) override;
    void SeekEntry(uint32_t index) override;
    void ShowPosition() override;

    CPlayerView m_view;
    CVidMovie m_movie;
    CFrameSeeker m_seeker;      // decodes into the view; checkpoints for Move back
    std::string m_appTitle;     // string 128
    std::string m_fileName;     // name of the loaded movie; empty when none
    std::string m_lastFolder;   // folder of the movie opened last in this run
    CWaveOut m_waveOut;
    CMMTimer m_timer;
    CExportDlg m_exportDlg;
    QLabel* m_positionPane = nullptr;  // right of the status bar: frame time / length
    CPlaybackEngine m_engine{m_movie, *this, {ProcessMilliseconds, &m_timer, &m_waveOut}};
};
