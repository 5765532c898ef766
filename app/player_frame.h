#pragma once
// The main window and the owner of everything for the whole run: the view,
// the movie, the playback state, the sound output, the timer and the export
// dialog. Every command, every private message and every way of opening a
// file arrives here and is routed by command id.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QEvent>
#include <QMargins>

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

class CSeekBar;
class QLabel;
class QMimeData;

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
    bool IsFullScreenView() const { return m_view.IsFullScreen(); }
    void ToggleFullScreen();

    // Moving through the movie and its folder (player_frame_seek.cpp).
    // Shows the frame on screen at `ms` of movie time (the last frame past
    // the end); playback, if it runs, goes on from there with its sound.
    void SeekToMs(uint64_t ms);
    // The current frame's start, in ms.
    uint64_t PositionMs() const;
    // The movie's length: the last frame's end, in ms; 0 without frames.
    uint64_t LengthMs() const;
    // The next or previous movie of the current movie's folder, in natural
    // order, loaded as File Open does; false at either end.
    bool OpenNeighbour(bool next);
    bool HasNeighbour(bool next) const;
    // The path of the movie loaded now; empty when none.
    const std::string& MoviePath() const { return m_moviePath; }
    const std::string& MovieName() const { return m_fileName; }
    void Play()
    {
        if (!IsPlaying())
            m_engine.Start(true);
    }
    void Pause()
    {
        if (IsPlaying())
            m_engine.Stop(true);
    }
    // Stops and goes back to the first frame.
    void Stop();
    // Called after everything the desktop's controls show may have changed:
    // the movie, the playing state, the position after a jump.
    void SetStateListener(std::function<void(bool seeked)> listener) { m_stateListener = std::move(listener); }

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
    void CreateSeekBar();
    // The picture's room on the screen: the largest size the window may give
    // it when the window is to fit the screen's available area.
    QSize PictureRoom(int barHeight, int menuHeight) const;
    void KeepOnScreen();
    void moveEvent(QMoveEvent* event) override;
    void OnToggleToolbar();
    void OnToggleStatusBar();
    // Shows the bar when hidden, else hides it; its check mark follows.
    void ToggleBar(QWidget* bar, uint16_t id);
    void OnDoubleSize();
    void OnLoopVideo();
    void OnNegative();
    void OnSound();
    void OnKeyboardShortcuts();

    // Moving through the movie and its folder (player_frame_seek.cpp).
    void OnJump(uint16_t id);
    // The path of the next or previous movie of the folder, if there is one.
    std::optional<std::string> NeighbourPath(bool next) const;
    void ShowSeekPosition();
    void StateChanged(bool seeked);

    // What the playback engine shows on (player_frame.cpp).
    void DecodeEntry(uint32_t index) override;
    void SeekEntry(uint32_t index) override;
    void ShowPosition() override;

    CPlayerView m_view;
    CVidMovie m_movie;
    CFrameSeeker m_seeker;  // decodes into the view; checkpoints for Move back
    std::string m_appTitle;  // string 128
    std::string m_fileName;  // name of the loaded movie; empty when none
    std::string m_lastFolder;  // folder of the movie opened last in this run
    CWaveOut m_waveOut;
    CMMTimer m_timer;
    CExportDlg m_exportDlg;
    QLabel* m_positionPane = nullptr;  // right of the status bar: frame time / length
    CSeekBar* m_seekBar = nullptr;  // between the prompt pane and the position pane
    std::string m_moviePath;  // path of the movie loaded now; empty when none
    std::string m_namedPath;  // path of the last file the name test passed
    // The bars shown before full screen.
    bool m_toolBarShown = true;
    bool m_statusBarShown = true;
    QMargins m_frameMargins;  // the window manager's frame, as last fitted
    std::function<void(bool)> m_stateListener;
    CPlaybackEngine m_engine {m_movie, *this, {ProcessMilliseconds, &m_timer, &m_waveOut}};
};
