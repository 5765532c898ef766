// The Export As Avi dialog: its button table, Begin's name proposal and
// save dialog, cancelling either dialog, failures and their messages, the
// guards while exporting, modal boxes pausing the export, loads while the
// dialog is open, Launch, Done; an export byte for byte as quenlo-tool's;
// and how quickly posted messages are handled during an export.
#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <sys/statvfs.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "app/end_on_signals.h"
#include "platform/ui/compression_dialog.h"
#include "platform/ui/dialog_template.h"
#include "tests/support/export_support.h"
#include "tests/support/tool_run.h"
#include "tests/gui/gui_support.h"
#include "tests/support/avi_reader.h"

namespace {

constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');

// Answers the Video Compression dialog in the user's place while it lives.
class CCompressionAnswer
{
public:
    CCompressionAnswer()
    {
        SetCompressionDialogHandler([this](AVICOMPRESSOPTIONS& options) {
            Seen.push_back(options);
            if (WhileOpen)
                WhileOpen();
            if (!Ok)
                return false;
            options.fccType = ICTYPE_VIDEO;
            options.fccHandler = Handler;
            options.dwQuality = Quality;
            return true;
        });
    }
    ~CCompressionAnswer() { SetCompressionDialogHandler({}); }

    bool Ok = true;
    FOURCC Handler = comptypeDIB;
    uint32_t Quality = 10000;
    std::function<void()> WhileOpen;  // what the user does meanwhile
    std::vector<AVICOMPRESSOPTIONS> Seen;
};

using Clock = std::chrono::steady_clock;

// A posted message that knows when it was posted.
class CStampedEvent : public QEvent
{
public:
    CStampedEvent() : QEvent(QEvent::User) { }
    Clock::time_point PostedAt = Clock::now();
};

// Records how long each stamped message waited before it was handled.
class CProbe : public QObject
{
public:
    void Post() { QCoreApplication::postEvent(this, new CStampedEvent); }
    std::vector<double> Delays;  // ms

protected:
    void customEvent(QEvent* event) override
    {
        const auto& stamped = *static_cast<CStampedEvent*>(event);
        Delays.push_back(std::chrono::duration<double, std::milli>(Clock::now() - stamped.PostedAt).count());
    }
};

// A temporary folder for the AVIs of one test.
class CTempDir
{
public:
    CTempDir()
    {
        m_dir = std::filesystem::temp_directory_path()
            / ("quenlo-exportdlg-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++));
        std::filesystem::create_directories(m_dir);
    }
    ~CTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

private:
    std::filesystem::path m_dir;
    static inline int s_counter = 0;
};

// Whether the File menu offers Export As Avi once it opens.
bool ExportItemEnabled(CPlayerFrame& frame)
{
    QMenu* file = frame.PopupOf(ID_FILE_EXPORT);
    file->popup(QPoint(0, 0));
    const bool enabled = frame.CommandAction(ID_FILE_EXPORT)->isEnabled();
    file->hide();
    return enabled;
}

// The player with a movie loaded and the export dialog open.
struct CExportFixture
{
    explicit CExportFixture(const VidBytes& movie, const std::string& name = "clip.vid") : Movie(movie.Bytes, name)
    {
        Player.Show();
        Player.Frame->LoadMovieFile(name, Movie.Path());
        OpenDialog();
    }

    // File, Export As Avi, as the user picks it from the menu.
    void OpenDialog()
    {
        QVERIFY(ExportItemEnabled(Frame()));
        Frame().CommandAction(ID_FILE_EXPORT)->trigger();
        QVERIFY(Dialog().IsWindow());
        QVERIFY(QTest::qWaitForWindowExposed(Window()));
    }

    CPlayerFrame& Frame() { return *Player.Frame; }
    CExportDlg& Dialog() { return Player.Frame->ExportDialog(); }
    QDialog* Window() { return Dialog().Window(); }
    QPushButton* Button(int id) { return qobject_cast<QPushButton*>(DialogControl(*Window(), id)); }
    QProgressBar* Progress() { return qobject_cast<QProgressBar*>(DialogControl(*Window(), IDC_PROGRESS)); }
    // "Done Begin Launch", each "on" or "off".
    QString Buttons()
    {
        QStringList states;
        for (int id : {IDC_DONE, IDC_BEGIN, IDC_LAUNCH})
            states << (Button(id)->isEnabled() ? "on" : "off");
        return states.join(' ');
    }
    // Begin, answering the save dialog with `path` (nothing: cancel).
    void Begin(std::optional<std::string> path)
    {
        Player.Ui.DialogAnswer = std::move(path);
        Button(IDC_BEGIN)->click();
    }

    // Runs the main loop through `stages` in order: each waits until its
    // condition holds, then acts. False when they did not all run in time.
    bool Run(std::vector<std::pair<std::function<bool()>, std::function<void()>>> stages)
    {
        size_t next = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            while (next < stages.size() && stages[next].first())
                stages[next++].second();
            if (next == stages.size() || clock.elapsed() > 60000) {
                poll.stop();
                Player.Loop.PostQuit(0);
            }
        });
        poll.start();
        Player.Loop.Run();
        return next == stages.size();
    }
    // Runs the main loop until the export has ended.
    bool RunExport()
    {
        return Run({{[this] { return !Dialog().IsExporting(); }, [] {}}});
    }

    CPlayerFixture Player;
    CCompressionAnswer Compression;
    TempFile Movie;
    CTempDir Out;
};

// Frames at ticks 0, 1 and 3; the last ends at tick 4.
VidBytes GappedMovie() { return TestMovie(8, 6, {{1, 300}, {2, 0}, {1, 40}}); }

VidBytes LongMovie(uint16_t frames) { return TestMovie(32, 24, std::vector<TestFrame>(frames, TestFrame {1, 185})); }

std::string DemoPath() { return std::string(QUENLO_SOURCE_DIR) + "/samples/demo.vid"; }

VidBytes DemoMovie()
{
    VidBytes v;
    const std::string bytes = Slurp(DemoPath());
    v.Bytes.assign(bytes.begin(), bytes.end());
    return v;
}

void CheckExportError(const MessageBoxRequest& box, const std::string& text, QWidget* owner)
{
    QCOMPARE(box.Text, text);
    QCOMPARE(box.Caption, std::string("Export error"));
    QVERIFY(box.Icon == MessageBoxIcon::Error);
    QCOMPARE(box.Owner, owner);
}

void CheckInProgress(const MessageBoxRequest& box, const std::string& text, QWidget* owner)
{
    QCOMPARE(box.Text, text);
    QCOMPARE(box.Caption, std::string("Export In Progress"));
    QVERIFY(box.Icon == MessageBoxIcon::Warning);
    QCOMPARE(box.Owner, owner);
}

}  // namespace

class ExportDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_module.Init(); }

    void WindowFromTemplateAndTheExportItem()
    {
        CPlayerFixture player;
        player.Show();
        auto item = [&] { return ExportItemEnabled(*player.Frame); };
        QVERIFY(!item());
        TempFile movie(GappedMovie().Bytes, "clip.vid");
        player.Frame->LoadMovieFile("clip.vid", movie.Path());
        QVERIFY(item());
        player.Frame->CommandAction(ID_FILE_EXPORT)->trigger();
        CExportDlg& dialog = player.Frame->ExportDialog();
        QDialog* window = dialog.Window();
        QVERIFY(window != nullptr);
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Export As Avi"));
        QCOMPARE(window->parentWidget(), player.Frame.get());
        QVERIFY(!window->isModal());
        const std::pair<int, const char*> buttons[] = {
            {IDC_BEGIN, "&Begin"}, {IDC_LAUNCH, "&Launch"}, {IDC_DONE, "&Done"}};
        for (const auto& [id, text] : buttons)
            QCOMPARE(qobject_cast<QPushButton*>(DialogControl(*window, id))->text(), QString(text));
        QVERIFY(qobject_cast<QProgressBar*>(DialogControl(*window, IDC_PROGRESS)) != nullptr);
        // Centred on the main window.
        QVERIFY((window->frameGeometry().center() - player.Frame->frameGeometry().center()).manhattanLength() <= 2);
        // At most one window: the item is grayed while it exists, even idle.
        QVERIFY(!item());
        player.Frame->CommandAction(ID_FILE_EXPORT)->trigger();
        QCOMPARE(dialog.Window(), window);

        // No dialog keys: Esc closes nothing; Done does.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(dialog.IsWindow());
        qobject_cast<QPushButton*>(DialogControl(*window, IDC_DONE))->click();
        QTRY_VERIFY(!dialog.IsWindow());
        QVERIFY(item());
        // After a failed load there is nothing to export.
        player.Frame->LoadMovieFile("gone.vid", movie.Path() + ".gone");
        QVERIFY(!item());
    }

    void ButtonTableAndProgress()
    {
        CExportFixture f(GappedMovie());
        QCOMPARE(f.Buttons(), QString("on on off"));  // as the dialog starts
        QString whileChoosing;
        bool exportingWhileChoosing = false;
        f.Compression.WhileOpen = [&] {
            whileChoosing = f.Buttons();
            exportingWhileChoosing = f.Dialog().IsExporting();
        };
        const std::string path = f.Out.Path("clip.avi");
        f.Begin(path);
        // The compression dialog was seeded with all zero but top quality.
        QCOMPARE(f.Compression.Seen.size(), size_t(1));
        AVICOMPRESSOPTIONS seed = DefaultExportOptions();
        QCOMPARE(std::memcmp(&f.Compression.Seen[0], &seed, sizeof seed), 0);
        QCOMPARE(f.Compression.Seen[0].dwQuality, 10000u);
        QCOMPARE(whileChoosing, QString("off off off"));
        QVERIFY(exportingWhileChoosing);
        QCOMPARE(f.Buttons(), QString("off off off"));  // export started
        QVERIFY(f.Dialog().IsExporting());
        QCOMPARE(f.Progress()->minimum(), 0);
        QCOMPARE(f.Progress()->maximum(), 4);

        std::vector<int> positions;
        QObject::connect(f.Progress(), &QProgressBar::valueChanged, [&](int value) { positions.push_back(value); });
        QVERIFY(f.RunExport());
        QCOMPARE(f.Buttons(), QString("on on on"));  // finished
        QCOMPARE(positions, std::vector<int>({1, 3}));
        QCOMPARE(f.Progress()->value(), 3);  // the bar keeps its last position
        QVERIFY(f.Player.Ui.Boxes.empty());
        CAviReader reader;
        QVERIFY2(reader.Open(path), reader.Error().c_str());
        QCOMPARE(reader.Streams()[0].Samples.size(), size_t(4));

        // A new movie: Ready, bar at 0, and its own name proposed next.
        TempFile other(GappedMovie().Bytes, "other.movie.vid");
        f.Frame().LoadMovieFile("other.movie.vid", other.Path());
        QCOMPARE(f.Buttons(), QString("on on off"));
        QCOMPARE(f.Progress()->value(), 0);
        f.Begin(std::nullopt);
        QCOMPARE(f.Player.Ui.Dialogs.back().InitialName, std::string("other.avi"));
    }

    void NameProposalAndSaveDialog_data()
    {
        QTest::addColumn<QString>("movie");
        QTest::addColumn<QString>("proposal");
        QTest::newRow("clip") << "clip.vid"
                              << "clip.avi";
        QTest::newRow("two dots") << "my.clip.vid"
                                  << "my.avi";
        QTest::newRow("upper case") << "CLIP.VID"
                                    << "CLIP.avi";
    }

    // Begin's save dialog starts in the movie's folder.
    void SaveDialogStartsInTheMoviesFolder()
    {
        CExportFixture f(GappedMovie());
        f.Begin(std::nullopt);
        QCOMPARE(f.Player.Ui.Dialogs.back().Folder, std::filesystem::path(f.Movie.Path()).parent_path().string());
        TempFile other(GappedMovie().Bytes, "other.vid");
        f.Frame().LoadMovieFile("other.vid", other.Path());
        f.Begin(std::nullopt);
        QCOMPARE(f.Player.Ui.Dialogs.back().Folder, std::filesystem::path(other.Path()).parent_path().string());
    }

    void NameProposalAndSaveDialog()
    {
        QFETCH(QString, movie);
        QFETCH(QString, proposal);
        CExportFixture f(GappedMovie(), movie.toStdString());
        f.Begin(std::nullopt);
        QCOMPARE(f.Player.Ui.Dialogs.size(), size_t(1));
        const FileDialogRequest& request = f.Player.Ui.Dialogs[0];
        QCOMPARE(QString::fromStdString(request.InitialName), proposal);
        QVERIFY(request.Save);
        QCOMPARE(request.FilterName, std::string("Avi Files (*.avi)"));
        QCOMPARE(request.FilterPattern, std::string("*.avi"));
        QCOMPARE(request.DefaultExtension, std::string("avi"));
        QCOMPARE(request.Owner, QApplication::activeWindow());
    }

    void CancellingEitherDialog()
    {
        CExportFixture f(GappedMovie());
        const std::string path = f.Out.Path("clip.avi");
        f.Begin(path);
        QVERIFY(f.RunExport());
        QCOMPARE(f.Buttons(), QString("on on on"));
        // Cancelling the save dialog changes nothing, not even Launch.
        f.Begin(std::nullopt);
        QCOMPARE(f.Buttons(), QString("on on on"));
        QCOMPARE(f.Compression.Seen.size(), size_t(1));
        // Cancelling the compression dialog deletes the file just made, quietly.
        f.Compression.Ok = false;
        const std::string cancelled = f.Out.Path("cancelled.avi");
        f.Begin(cancelled);
        QCOMPARE(f.Compression.Seen.size(), size_t(2));
        QVERIFY(!std::filesystem::exists(cancelled));
        QCOMPARE(f.Buttons(), QString("on on off"));
        QVERIFY(!f.Dialog().IsExporting());
        QVERIFY(f.Player.Ui.Boxes.empty());
        QVERIFY(std::filesystem::exists(path));
    }

    // An AVI too large for where it would go is refused before anything is
    // written: before the compressor is asked for when none makes it fit,
    // right after it when the chosen one (pictures as they are) does not.
    void TooLargeAviIsRefusedUpFront()
    {
        {
            CExportFixture f(StillMovie(1, 1, 33000, 65535));  // 32999 x 65535 + 1 ticks
            const std::string path = f.Out.Path("long.avi");
            f.Begin(path);
            QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
            CheckExportError(f.Player.Ui.Boxes[0],
                             "Failed to create avi file " + path
                                 + ": it would need 2162589466 "
                                   "video samples, one a tick, more than the 2147483647 an AVI stream counts.",
                             f.Window());
            QVERIFY(f.Compression.Seen.empty());
            QCOMPARE(f.Buttons(), QString("on on off"));
            QVERIFY(std::filesystem::is_empty(std::filesystem::path(path).parent_path()));
        }
        // 2048 x 2048 pictures stored as they are, a tenth more than the disk has free.
        struct statvfs disk
        { };
        QCOMPARE(::statvfs(std::filesystem::temp_directory_path().c_str(), &disk), 0);
        const uint64_t pictures = uint64_t(disk.f_bavail) * disk.f_frsize / (2048 * 2048 * 3) * 11 / 10 + 100;
        if (pictures > 65535)
            QSKIP("the disk has room for every movie of this test");
        CExportFixture f(StillMovie(2048, 2048, uint32_t(pictures), 1));
        const std::string path = f.Out.Path("large.avi");
        f.Begin(path);
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        const std::string& text = f.Player.Ui.Boxes[0].Text;
        const std::string start = "Failed to create avi file " + path + ": it would take at least ";
        QCOMPARE(text.substr(0, start.size()), start);
        QVERIFY2(text.size() > start.size() + 25 && text.substr(text.size() - 25) == " free on its file system.",
                 text.c_str());
        QCOMPARE(f.Compression.Seen.size(), size_t(1));
        QCOMPARE(f.Buttons(), QString("on on off"));
        QVERIFY(std::filesystem::is_empty(std::filesystem::path(path).parent_path()));
    }

    void UnwritableTarget()
    {
        CExportFixture f(GappedMovie());
        const std::string path = f.Out.Path("no-such-folder/clip.avi");
        f.Begin(path);
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        CheckExportError(f.Player.Ui.Boxes[0], "Failed to create avi file " + path, f.Window());
        QCOMPARE(f.Buttons(), QString("on on off"));
        QVERIFY(!f.Dialog().IsExporting());
        QVERIFY(f.Compression.Seen.empty());
    }

    void WriteFailureEndsTheExport()
    {
        CExportFixture f(TestMovie(320, 200, {{1, 200}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}));
        const std::string path = f.Out.Path("full.avi");
        {
            CFileSizeLimit limit(300000);
            f.Begin(path);
            QVERIFY(f.RunExport());
        }
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        CheckExportError(f.Player.Ui.Boxes[0], "Failed to write avi file " + path, f.Window());
        QCOMPARE(f.Buttons(), QString("on on off"));
        QVERIFY(!std::filesystem::exists(path));
    }

    // SIGTERM (through the player's own handling of it) during an export:
    // the export is abandoned, its file removed, the file already at the
    // target left as it was, and the player closes.
    void ASignalAbandonsTheExportAndEndsThePlayer()
    {
        CExportFixture f(LongMovie(200));
        const std::string path = f.Out.Path("clip.avi");
        std::ofstream(path) << "old";
        CEndOnSignals ending([&] { f.Frame().EndOnSignal(); });
        f.Begin(path);
        f.Run({
            {[&] { return f.Progress()->value() >= 5; }, [] { std::raise(SIGTERM); }},
            {[&] { return !f.Frame().isVisible(); }, [] {}},
        });
        QVERIFY(!f.Frame().isVisible());
        QVERIFY(!f.Dialog().IsExporting());
        QCOMPARE(Slurp(path), std::string("old"));
        size_t entries = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            ++entries;
        QCOMPARE(entries, size_t(1));
    }

    void GuardsWhileExporting()
    {
        CExportFixture f(LongMovie(60));
        TempFile other(GappedMovie().Bytes, "other.vid");
        const std::string path = f.Out.Path("clip.avi");
        std::vector<std::string> texts;
        QString buttonsMeanwhile;
        bool stillOpen = false, mainStillOpen = false;
        f.Begin(path);
        QVERIFY(f.Run({
            {[&] { return f.Progress()->value() >= 5; },
             [&] {
                 stillOpen = !f.Window()->close();  // close box, Alt+F4, system menu
                 QTest::keyClick(f.Window(), Qt::Key_Escape);
                 mainStillOpen = !f.Frame().close();
                 f.Frame().CommandAction(ID_APP_EXIT)->trigger();  // posted: its box comes later
                 f.Player.Ui.DialogAnswer = other.Path();
                 f.Frame().CommandAction(ID_FILE_OPEN)->trigger();
                 // Ctrl+Q is Exit, typed in either window.
                 QTest::keyClick(f.Window()->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
                 QTest::keyClick(f.Frame().windowHandle(), Qt::Key_Q, Qt::ControlModifier);
                 buttonsMeanwhile = f.Buttons();
             }},
            {[&] { return !f.Dialog().IsExporting(); }, [] {}},
        }));
        QVERIFY(stillOpen);
        QVERIFY(mainStillOpen);
        QCOMPARE(buttonsMeanwhile, QString("off off off"));
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(6));
        CheckInProgress(f.Player.Ui.Boxes[0], "Can't exit whilst export is in progress!", f.Window());
        CheckInProgress(f.Player.Ui.Boxes[1], "Can't exit whilst export is in progress!", &f.Frame());
        CheckInProgress(f.Player.Ui.Boxes[2], "Can't open a new file whilst export is in progress!", &f.Frame());
        for (size_t i = 3; i < 6; ++i)  // File Exit and the two Ctrl+Q
            CheckInProgress(f.Player.Ui.Boxes[i], "Can't exit whilst export is in progress!", &f.Frame());
        QVERIFY(f.Frame().isVisible());
        QVERIFY(f.Player.Ui.Dialogs.size() == 1);  // the save dialog only: Open showed none
        // The export went on to its end, and the movie is the same.
        QCOMPARE(f.Buttons(), QString("on on on"));
        QVERIFY(f.Frame().windowTitle().contains("clip.vid"));
        CAviReader reader;
        QVERIFY2(reader.Open(path), reader.Error().c_str());
        QCOMPARE(reader.Streams()[0].Samples.size(), size_t(60));
    }

    void CompressionDialogLeavesEverythingUsableButSafe()
    {
        // While the user chooses a compressor (no owner window), the player
        // may be used: a load, a second Begin or a close must not touch the
        // job that BeginExport is working on.
        CExportFixture f(GappedMovie());
        TempFile other(LongMovie(3).Bytes, "other.vid");
        const std::string path = f.Out.Path("clip.avi");
        size_t asked = 0;
        f.Compression.WhileOpen = [&] {
            asked = f.Compression.Seen.size();
            f.Player.Ui.DialogAnswer = other.Path();
            f.Frame().CommandAction(ID_FILE_OPEN)->trigger();
            QVERIFY(!f.Window()->close());
            QVERIFY(!f.Frame().close());
            f.Button(IDC_BEGIN)->click();  // grayed: nothing happens
            // A step message left over writes nothing before the compressor is set.
            QEvent step(WM_EXPORT_STEP);
            QCoreApplication::sendEvent(f.Window(), &step);
            f.Compression.WhileOpen = nullptr;
        };
        f.Compression.Handler = kMjpg;
        f.Begin(path);
        QCOMPARE(asked, size_t(1));
        QCOMPARE(f.Compression.Seen.size(), size_t(1));
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(3));
        CheckInProgress(f.Player.Ui.Boxes[0], "Can't open a new file whilst export is in progress!", &f.Frame());
        CheckInProgress(f.Player.Ui.Boxes[1], "Can't exit whilst export is in progress!", f.Window());
        CheckInProgress(f.Player.Ui.Boxes[2], "Can't exit whilst export is in progress!", &f.Frame());
        QVERIFY(f.RunExport());
        QCOMPARE(f.Buttons(), QString("on on on"));
        CAviReader reader;
        QVERIFY2(reader.Open(path), reader.Error().c_str());
        QCOMPARE(reader.Streams()[0].Samples.size(), size_t(4));
        QCOMPARE(reader.Streams()[0].Header.fccHandler, kMjpg);
    }

    void ModalBoxPausesTheExport()
    {
        CExportFixture f(LongMovie(100));
        const std::string path = f.Out.Path("clip.avi");
        int before = -1, after = -1;
        CProbe probe;
        // This box stays open for 100 ms, as a person would keep it; posted
        // messages (playback ticks, say) are still handled meanwhile.
        SetMessageBoxHandler([&](const MessageBoxRequest& request) {
            f.Player.Ui.Boxes.push_back(request);
            before = f.Progress()->value();
            QTimer::singleShot(10, &probe, [&] { probe.Post(); });
            QEventLoop modal;
            QTimer::singleShot(100, &modal, &QEventLoop::quit);
            modal.exec(QEventLoop::DialogExec);
            after = f.Progress()->value();
        });
        f.Begin(path);
        QVERIFY(f.Run({
            {[&] { return f.Progress()->value() >= 5; }, [&] { f.Frame().CommandAction(ID_FILE_OPEN)->trigger(); }},
            {[&] { return !f.Dialog().IsExporting(); }, [] {}},
        }));
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        QCOMPARE(probe.Delays.size(), size_t(1));
        QVERIFY(before >= 5);
        QCOMPARE(after, before);
        QCOMPARE(f.Buttons(), QString("on on on"));
        CAviReader reader;
        QVERIFY2(reader.Open(path), reader.Error().c_str());
        QCOMPARE(reader.Streams()[0].Samples.size(), size_t(100));
    }

    void SecondExportAfterAFinishedOne()
    {
        CExportFixture f(GappedMovie());
        const std::string first = f.Out.Path("first.avi"), second = f.Out.Path("second.avi");
        f.Begin(first);
        QVERIFY(f.Run({
            {[&] { return !f.Dialog().IsExporting(); }, [&] { f.Begin(second); }},
            {[&] { return !f.Dialog().IsExporting(); }, [] {}},
        }));
        QCOMPARE(f.Buttons(), QString("on on on"));
        QVERIFY(!Slurp(first).empty());
        QCOMPARE(Slurp(second), Slurp(first));
    }

    // The buttons are all grayed while an export runs; once it has ended the
    // keyboard is on one of them again: Launch after a written file.
    void KeyboardFocusAfterAnExport()
    {
        CExportFixture f(GappedMovie());
        f.Window()->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), f.Window());
        f.Button(IDC_BEGIN)->setFocus();
        f.Begin(f.Out.Path("focus.avi"));
        QVERIFY(f.RunExport());
        QCOMPARE(f.Buttons(), QString("on on on"));
        QCOMPARE(f.Window()->focusWidget(), static_cast<QWidget*>(f.Button(IDC_LAUNCH)));
        QTest::keyClick(f.Window()->windowHandle(), Qt::Key_Space);
        QCOMPARE(f.Player.Ui.Launches.size(), size_t(1));
    }

    // After a failed load, or with a movie of no frames, there is nothing to
    // export: Begin is grayed (no save dialog, no message, no file touched)
    // until a movie with frames loads.
    void EmptiedMovieDoesNotExport()
    {
        CExportFixture f(GappedMovie());
        f.Frame().LoadMovieFile("broken.vid", f.Movie.Path() + ".gone");
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));  // the load's own message
        QCOMPARE(f.Buttons(), QString("on off off"));
        const std::string path = f.Out.Path("keep.avi");
        std::ofstream(path) << "keep";
        const size_t dialogs = f.Player.Ui.Dialogs.size();
        f.Begin(path);
        QCOMPARE(f.Player.Ui.Dialogs.size(), dialogs);
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        QVERIFY(f.Compression.Seen.empty());
        QCOMPARE(Slurp(path), std::string("keep"));
        QVERIFY(!f.Dialog().IsExporting());

        TempFile empty(VidBytes::Header(0, 8, 8).Bytes, "empty.vid");
        f.Frame().LoadMovieFile("empty.vid", empty.Path());
        QCOMPARE(f.Buttons(), QString("on off off"));

        f.Frame().LoadMovieFile("again.vid", f.Movie.Path());
        QCOMPARE(f.Buttons(), QString("on on off"));
        f.Begin(path);
        QVERIFY(f.RunExport());
        QCOMPARE(f.Buttons(), QString("on on on"));
        QVERIFY(Slurp(path) != std::string("keep"));
    }

    void NoWrapPastSixtyFiveThousandTicks()
    {
        CExportFixture f(TestMovie(4, 2, {{65535, 0}, {10, 0}}));
        f.Begin(f.Out.Path("long.avi"));
        QCOMPARE(f.Progress()->maximum(), 65545);
        QVERIFY(f.RunExport());
        QCOMPARE(f.Progress()->value(), 65535);
        QCOMPARE(f.Buttons(), QString("on on on"));
    }

    void MovieShorterThanATickShowsAnEmptyBar()
    {
        // One frame of no time at all: the export is 0 ticks long.
        CExportFixture f(TestMovie(4, 2, {{0, 0}}));
        f.Begin(f.Out.Path("short.avi"));
        QVERIFY(f.RunExport());
        QCOMPARE(f.Buttons(), QString("on on on"));
        // An empty range would be Qt's busy indicator, still running after the end.
        QVERIFY(f.Progress()->maximum() > f.Progress()->minimum());
        QCOMPARE(f.Progress()->value(), 0);
    }

    void LaunchAndDone()
    {
        CExportFixture f(GappedMovie());
        const std::string path = f.Out.Path("clip.avi");
        f.Begin(path);
        QVERIFY(f.RunExport());
        f.Button(IDC_LAUNCH)->click();
        QCOMPARE(f.Player.Ui.Launches, std::vector<std::string>({path}));
        QVERIFY(f.Player.Ui.Boxes.empty());

        SetLaunchHandler([](const std::string&) { return false; });
        f.Button(IDC_LAUNCH)->click();
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        const MessageBoxRequest& box = f.Player.Ui.Boxes[0];
        QCOMPARE(box.Text, std::string("Failed to launch app with error!"));
        QCOMPARE(box.Caption, std::string("Launch error"));
        QVERIFY(box.Icon == MessageBoxIcon::Error);
        QCOMPARE(box.Owner, f.Window());

        // Done closes the window; a fresh one starts Ready with Launch off.
        f.Button(IDC_DONE)->click();
        QTRY_VERIFY(!f.Dialog().IsWindow());
        f.OpenDialog();
        QCOMPARE(f.Buttons(), QString("on on off"));
        QCOMPARE(f.Progress()->value(), 0);
    }

    // Launch asks the desktop's opener and waits for its answer without
    // holding the window: an opener that finds no program (exit code 3, as
    // xdg-open's) gives the Launch error; one that opened the file, none.
    void LaunchHearsTheOpenersAnswer()
    {
        CExportFixture f(GappedMovie());
        const std::string path = f.Out.Path("clip.avi");
        f.Begin(path);
        QVERIFY(f.RunExport());
        SetLaunchHandler({});
        const std::string opened = f.Out.Path("opened");
        const std::string opener = f.Out.Path("xdg-open");
        std::ofstream(opener) << "#!/bin/sh\nsleep 0.3\necho \"$1\" >> '" << opened << "'\nexit $(cat '"
                              << f.Out.Path("code") << "')\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(f.Out.Path("")) + ":" + oldPath);
        const auto lines = [&] {
            std::ifstream in(opened);
            return int(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
        };

        std::ofstream(f.Out.Path("code")) << "3";
        f.Button(IDC_LAUNCH)->click();
        QVERIFY(f.Player.Ui.Boxes.empty());  // not yet: the opener is still looking
        QTRY_COMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        QCOMPARE(Slurp(opened), path + "\n");
        const MessageBoxRequest& box = f.Player.Ui.Boxes[0];
        QCOMPARE(box.Text, std::string("Failed to launch app with error!"));
        QCOMPARE(box.Caption, std::string("Launch error"));
        QCOMPARE(box.Owner, f.Window());

        std::ofstream(f.Out.Path("code")) << "0";
        f.Button(IDC_LAUNCH)->click();
        QTRY_COMPARE(lines(), 2);
        QTest::qWait(300);
        QCOMPARE(f.Player.Ui.Boxes.size(), size_t(1));
        qputenv("PATH", oldPath);
    }

    // The Video Compression dialog opens centred on the export dialog that
    // asked for it, wherever that is and whichever window is active.
    void CompressionDialogOverTheExportDialog()
    {
        CExportFixture f(GappedMovie());
        SetCompressionDialogHandler({});
        f.Window()->move(f.Frame().frameGeometry().topLeft() + QPoint(400, 300));
        f.Frame().activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &f.Frame());
        QPoint centre;
        QTimer::singleShot(0, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle() == "Video Compression") {
                    centre = window->frameGeometry().center();
                    QTimer::singleShot(0, window, [window] { static_cast<QDialog*>(window)->reject(); });
                }
            }
        });
        f.Begin(f.Out.Path("placed.avi"));
        QTRY_VERIFY(!f.Dialog().IsExporting());
        const QPoint offset = centre - f.Window()->frameGeometry().center();
        QVERIFY2(std::abs(offset.x()) <= 2 && std::abs(offset.y()) <= 2,
                 qPrintable(QString("%1,%2").arg(centre.x()).arg(centre.y())));
    }

    void SameBytesAsTheTool_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::addColumn<uint32_t>("handler");
        QTest::addColumn<uint32_t>("quality");
        QTest::addColumn<QString>("codec");
        QTest::newRow("demo, mjpeg 7500") << true << kMjpg << 7500u << "mjpeg";
        QTest::newRow("gaps and sound, dib") << false << comptypeDIB << 10000u << "dib";
    }

    void SameBytesAsTheTool()
    {
        QFETCH(bool, demo);
        QFETCH(uint32_t, handler);
        QFETCH(uint32_t, quality);
        QFETCH(QString, codec);
        CExportFixture f(demo ? DemoMovie() : GappedMovie());
        f.Compression.Handler = handler;
        f.Compression.Quality = quality;
        const std::string ours = f.Out.Path("dialog.avi"), tools = f.Out.Path("tool.avi");
        f.Begin(ours);
        QVERIFY(f.RunExport());
        QCOMPARE(f.Buttons(), QString("on on on"));
        const ToolRun run = RunTool("export " + Quoted(f.Movie.Path()) + " " + Quoted(tools) + " --codec "
                                    + codec.toStdString() + " --quality " + std::to_string(quality));
        QCOMPARE(run.Exit, 0);
        const std::string bytes = Slurp(ours);
        QVERIFY(bytes.size() > 1000);
        QVERIFY(bytes == Slurp(tools));
    }

    void PostedMessagesWaitLittleDuringAnExport()
    {
        // Measured, not timed: the figure is printed for the record.
        CExportFixture f(DemoMovie(), "demo.vid");
        f.Compression.Handler = kMjpg;
        f.Compression.Quality = 7500;
        // Messages come from another thread at any moment, as input does:
        // one that arrives during a step waits for the step to end.
        CProbe probe;
        std::atomic<bool> stop = false;
        QElapsedTimer elapsed;
        elapsed.start();
        f.Begin(f.Out.Path("demo.avi"));
        std::thread sender([&] {
            while (!stop) {
                probe.Post();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        const bool ended = f.RunExport();
        const qint64 exportMs = elapsed.elapsed();
        stop = true;
        sender.join();
        QVERIFY(ended);
        QCOMPARE(f.Buttons(), QString("on on on"));
        QVERIFY(probe.Delays.size() >= 10);
        std::vector<double> delays = probe.Delays;
        std::sort(delays.begin(), delays.end());
        qInfo("export of the demo with MJPEG: %lld ms; %zu posted messages waited median %.3f ms, "
              "90th percentile %.3f ms, longest %.3f ms",
              exportMs, delays.size(), delays[delays.size() / 2], delays[delays.size() * 9 / 10], delays.back());
    }
};

QTEST_MAIN(ExportDialogTest)
#include "export_dialog_test.moc"
