// Opening files: the name test, every load message, the command line's
// quote rule, the open dialog, drops, and what a load leaves behind.
#include <filesystem>

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QStatusBar>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include "tests/support/export_support.h"
#include "tests/gui/gui_support.h"
#include "vid/load_messages.h"

namespace {

// Copy is enabled exactly when these tests expect a movie to be loaded, even one without frames,
// so it serves as the sign of a loaded movie.
bool CopyEnabled(CPlayerFrame& frame) { return frame.CommandAction(ID_EDIT_COPY)->isEnabled(); }

// Plays a whole drag and drop in one call. The mime data lives on the stack and is used by both
// events, so they are sent synchronously while it exists.
void Drop(CPlayerFrame& frame, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    // Qt hands a drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&frame, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    const QString title = frame.windowTitle();
    QApplication::sendEvent(&frame, &drop);
    // Nothing is opened (nor any box shown) inside the drop: only once it is over.
    QCOMPARE(frame.windowTitle(), title);
    // The opening is queued for the frame, so it happens here. Without this line callers would
    // still find the old title and no message box.
    QCoreApplication::sendPostedEvents(&frame);
}

}  // namespace

// Each test builds its own CPlayerFixture, so no movie, box or dialog carries over to the next.
// The fixture's Ui records message boxes and file dialogs as requests, which lets a test go on
// without anyone answering them.
class OpenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_module.Init(); }

    // Each row gives the bytes of a file and the message it must cause. The offsets count from the
    // start of the file and the header takes 15 bytes, so block 0 starts at 0x0F.
    void LoadMessages_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const auto header = VidBytes::Header(1, 8, 8).Bytes;
        // The length is passed because the bytes contain zeros, at which a plain C string would
        // end. The size is that of a full header, so only the identifier is wrong.
        QTest::newRow("bad header") << QByteArray("VIX\0\0\0\0\0\0\0\0\0\0\0\0", 15)
                                    << "Could not parse file \"clip.vid\". Bad header format.";
        // Here the identifier is right but the file ends after it, which gives the same message.
        QTest::newRow("short header") << QByteArray("VID", 3)
                                      << "Could not parse file \"clip.vid\". Bad header format.";
        // A good header followed by a block of the unknown type 9, at offset 15.
        QTest::newRow("first block bad")
            << QByteArray(reinterpret_cast<const char*>(header.data()), qsizetype(header.size())).append(char(9))
            << "Could not parse file \"clip.vid\". Bad block 0 at hex offset 0x0000000F";
        // The frame block takes 5 bytes: one for the type, two for the delay and two of data,
        // where 0x84, 1 fills all four pixels with index 1. The unknown type 200 thus stands at 15
        // + 5 = 20, or 0x14, and is block 1.
        const auto second = VidBytes::Header(1, 2, 2).Frame(3, 1, {0x84, 1}).U8(200).Bytes;
        QTest::newRow("second block bad")
            << QByteArray(reinterpret_cast<const char*>(second.data()), qsizetype(second.size()))
            << "Could not parse file \"clip.vid\". Bad block 1 at hex offset 0x00000014";
    }

    void LoadMessages()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        CPlayerFixture f;
        f.Show();
        TempFile good(StripeMovie(2, 40, 30), "good.vid");
        // A good movie goes first, so the checks at the end show that a failed load drops it. Had
        // it stayed, the title would name good.vid and Copy would be enabled.
        f.Frame->LoadMovieFile("good.vid", good.Path());
        TempFile bad(std::vector<uint8_t>(bytes.begin(), bytes.end()), "clip.vid");
        f.Frame->LoadMovieFile("clip.vid", bad.Path());

        QCOMPARE(f.Ui.Boxes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(f.Ui.Boxes[0].Text), message);
        QCOMPARE(f.Ui.Boxes[0].Caption, std::string("Quenlo"));
        QVERIFY(f.Ui.Boxes[0].Icon == MessageBoxIcon::Warning);
        QCOMPARE(f.Ui.Boxes[0].Owner, f.Frame.get());
        // Nothing is loaded any more: blank 320 x 200, commands grayed.
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
        QVERIFY(!CopyEnabled(*f.Frame));
        // 320 x 200 plus an edge of 2 pixels on each side.
        QCOMPARE(f.Frame->View().size(), QSize(324, 204));
        QCOMPARE(ViewImage(*f.Frame).pixel(100, 100), qRgb(0, 0, 0));
    }

    void NamesThatLookLikeMarkupAreShownAsTheyAre()
    {
        CPlayerFixture f;
        // Setting an empty handler takes the recording one out, so QMessageBox itself shows the
        // text.
        SetMessageBoxHandler({});  // the real box
        QString shown;
        // The box blocks LoadMovieFile until it is closed, so the timer is set first and fires
        // inside the box's own loop. It also has to accept the box, or the call would not return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            // QMessageBox gives its text label this object name.
            const auto* label = box->findChild<QLabel*>("qt_msgbox_label");
            QVERIFY(label != nullptr);
            // What the user reads.
            shown = label->textFormat() == Qt::PlainText ? label->text()
                                                         : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            box->accept();
        });
        // Read as rich text, the name would lose its tag and turn &lt; into a less-than sign, so
        // the user would see a<b.vid.
        f.Frame->LoadMovieFile("<i>a&lt;b.vid", "/nonexistent/folder/<i>a&lt;b.vid");
        QCOMPARE(shown, QString("Could not open file \"<i>a&lt;b.vid\" for reading."));
    }

    void MissingFile()
    {
        CPlayerFixture f;
        // The ending is right, so the name test passes and the failure comes from opening the
        // file. The message shows the name given, not the path.
        f.Frame->LoadMovieFile("gone.vid", "/nonexistent/folder/gone.vid");
        QCOMPARE(f.Ui.Boxes.size(), size_t(1));
        QCOMPARE(f.Ui.Boxes[0].Text, std::string("Could not open file \"gone.vid\" for reading."));
    }

    // The ending counts in any case, but it must come last and have something before it.
    void NameTest_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("upper case") << "CLIP.VID" << true;
        QTest::newRow("mixed case") << "clip.Vid" << true;
        QTest::newRow("only the ending") << ".vid" << false;
        QTest::newRow("another ending after") << "clip.vid.bak" << false;
        QTest::newRow("no ending") << "clip" << false;
    }

    void NameTest()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        CPlayerFixture f;
        TempFile first(StripeMovie(2, 8, 8), "first.vid");
        // Two frames here and three in the next movie, so the total in the title tells which of
        // them is loaded.
        f.Frame->LoadMovieFile("first.vid", first.Path());
        // The test looks at the name only; the file is a good movie either way.
        TempFile movie(StripeMovie(3, 8, 8), name.toStdString());
        // The first argument is used for the name test and the title, the second for reading the
        // file.
        f.Frame->LoadMovieFile(name.toStdString(), movie.Path());
        if (accepted) {
            QVERIFY(f.Ui.Boxes.empty());
            QCOMPARE(f.Frame->windowTitle(), "Quenlo - " + name + " - 1 / 3");
        } else {
            QCOMPARE(f.Ui.Boxes.size(), size_t(1));
            QCOMPARE(f.Ui.Boxes[0].Text, std::string("This is not a valid .vid file!"));
            QCOMPARE(f.Ui.Boxes[0].Caption, std::string("Quenlo"));
            // The movie that was loaded stays.
            QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - first.vid - 1 / 2"));
        }
    }

    void CommandLine()
    {
        // The blanks in the folder name put the quote rule to work, and the process id keeps test
        // runs at the same time apart.
        const QString dir =
            QDir::tempPath() + "/quenlo open test " + QString::number(QCoreApplication::applicationPid());
        QVERIFY(QDir().mkpath(dir));
        const std::string path = (dir + "/My Movie.vid").toStdString();
        {
            TempFile source(StripeMovie(2, 8, 8));
            // QFile::copy doesn't overwrite, so a file already at this path would fail the check.
            QVERIFY(QFile::copy(QString::fromStdString(source.Path()), QString::fromStdString(path)));
        }
        // The path opens with or without its pair of quotes, blanks and all. An empty tail opens
        // nothing and shows no message.
        const std::pair<std::string, QString> cases[] = {
            {"\"" + path + "\"", "Quenlo - My Movie.vid - 1 / 2"},
            {path, "Quenlo - My Movie.vid - 1 / 2"},
            {"", "Quenlo"},
        };
        for (const auto& [tail, title] : cases) {
            CPlayerFixture f;
            f.Frame->OpenFromCommandLine(tail);
            QVERIFY(f.Ui.Boxes.empty());
            QCOMPARE(f.Frame->windowTitle(), title);
        }
        // Only a pair of quotes is removed, and blanks belong to the name.
        const std::pair<std::string, std::string> refused[] = {
            {"\"", "This is not a valid .vid file!"},
            {path + " extra", "This is not a valid .vid file!"},
            {"\"" + path, "Could not open file \"My Movie.vid\" for reading."},
        };
        // A lone quote is no pair and fails the name test, as does a path that ends in " extra".
        // With only an opening quote the name after the last slash is still My Movie.vid, so the
        // name test passes, but the path begins with a quote and no such file exists.
        for (const auto& [tail, message] : refused) {
            CPlayerFixture f;
            f.Frame->OpenFromCommandLine(tail);
            QCOMPARE(f.Ui.Boxes.size(), size_t(1));
            QCOMPARE(f.Ui.Boxes[0].Text, message);
        }
        QDir(dir).removeRecursively();
    }

    void OpenDialog()
    {
        CPlayerFixture f;
        // No answer is set yet, so the request is recorded and the title stays bare.
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        QCOMPARE(f.Ui.Dialogs.size(), size_t(1));
        // This refers to an entry in the list of requests and is read before the second trigger
        // adds another.
        const FileDialogRequest& request = f.Ui.Dialogs[0];
        QVERIFY(!request.Save);
        QCOMPARE(request.FilterName, std::string("Vid Files (*.vid)"));
        QCOMPARE(request.FilterPattern, std::string("*.vid"));
        QCOMPARE(request.InitialName, std::string("*.vid"));
        QCOMPARE(request.DefaultExtension, std::string("vid"));
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));

        TempFile movie(StripeMovie(4, 8, 8), "picked.vid");
        // From now on the dialog returns this path, as if the user had picked the file.
        f.Ui.DialogAnswer = movie.Path();
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        QCOMPARE(f.Frame->windowTitle(),
                 "Quenlo - " + QString::fromStdString(FileNameFromPath(movie.Path())) + " - 1 / 4");
    }

    // The open dialog starts in the folder of the movie opened last in this
    // run, whether that one loaded or not, and wherever it came from.
    void OpenDialogStartsWhereTheLastMovieIs()
    {
        CPlayerFixture f;
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        // An empty folder stands for no movie opened so far.
        QCOMPARE(f.Ui.Dialogs.back().Folder, std::string());

        TempFile first(StripeMovie(1, 8, 8), "first.vid");
        const std::string firstFolder = std::filesystem::path(first.Path()).parent_path().string();
        f.Frame->OpenFromCommandLine("\"" + first.Path() + "\"");
        // The dialog still has no answer, so triggering the command only shows which folder it
        // would start in and changes nothing.
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        QCOMPARE(f.Ui.Dialogs.back().Folder, firstFolder);

        // The unknown block type 9 makes this load fail, yet its folder counts.
        TempFile broken(VidBytes::Header(1, 8, 8).U8(9).Bytes, "broken.vid");
        f.Frame->LoadMovieFile("broken.vid", broken.Path());
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        QCOMPARE(f.Ui.Dialogs.back().Folder, std::filesystem::path(broken.Path()).parent_path().string());

        // A name that is no movie's opens nothing, so it moves nothing.
        f.Frame->LoadMovieFile("notes.txt", first.Path() + "/../../elsewhere/notes.txt");
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        QCOMPARE(f.Ui.Dialogs.back().Folder, std::filesystem::path(broken.Path()).parent_path().string());

        // A relative path is taken from the current folder.
        const QString current = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(firstFolder));
        // Only the folder matters here, so the check holds whether or not this load succeeds.
        f.Frame->LoadMovieFile("first.vid", "first.vid");
        // The current folder is put back before the dialog is asked. The folder must therefore
        // have been worked out while loading: a relative path kept until now would lead somewhere
        // else.
        QDir::setCurrent(current);
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        QCOMPARE(f.Ui.Dialogs.back().Folder, firstFolder);
    }

    // Right of the status bar: the current frame's time and the movie's
    // length, m:ss.s, from the frames' Start and the last End; empty while
    // there is no movie to show. "Ready" keeps the main pane.
    void PositionPane()
    {
        CPlayerFixture f;
        // The frame must be shown, as the test later asks whether the pane is visible and where it
        // lies.
        f.Show();
        auto* pane = f.Frame->StatusBarWindow()->findChild<QLabel*>("position");
        QVERIFY(pane != nullptr);
        QCOMPARE(pane->text(), QString());
        // Delays of 60, 60 and 120 ticks of 185 samples: frames start at 0,
        // 11100 and 22200 samples, and the last ends at 44400 (4.03 s).
        TempFile movie(TestMovie(8, 8, {{60, 0}, {60, 0}, {120, 0}}).Bytes, "timed.vid");
        f.Frame->LoadMovieFile("timed.vid", movie.Path());
        QCOMPARE(pane->text(), QString("0:00.0 / 0:04.0"));
        f.Frame->CommandAction(ID_ADVANCE)->trigger();
        // At 11025 samples a second, 11100 samples are 1.006 s, and anything below a tenth is cut
        // off. The next frame, at 22200 samples, gives 2.01 s in the same way.
        QCOMPARE(pane->text(), QString("0:01.0 / 0:04.0"));
        f.Frame->CommandAction(ID_ADVANCE)->trigger();
        QCOMPARE(pane->text(), QString("0:02.0 / 0:04.0"));
        f.Frame->CommandAction(ID_MOVE_BACK)->trigger();
        QCOMPARE(pane->text(), QString("0:01.0 / 0:04.0"));
        // An empty name matches any label, so this relies on the "Ready" label being the first one
        // found directly under the status bar.
        const auto* ready = f.Frame->StatusBarWindow()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(ready->text(), QString("Ready"));
        // The layout may be settled only by later events, so the check is repeated until it holds
        // or times out.
        QTRY_VERIFY(pane->isVisible() && pane->geometry().left() > ready->geometry().right());

        TempFile empty(VidBytes::Header(0, 8, 8).Bytes, "empty.vid");
        f.Frame->LoadMovieFile("empty.vid", empty.Path());
        QCOMPARE(pane->text(), QString());
        // Loading again after the empty movie starts from the first frame, not from where the
        // earlier showing stood.
        f.Frame->LoadMovieFile("timed.vid", movie.Path());
        QCOMPARE(pane->text(), QString("0:00.0 / 0:04.0"));
        // The name passes the test but the path doesn't exist, so this load fails after a movie
        // was shown and the pane must be cleared.
        f.Frame->LoadMovieFile("gone.vid", movie.Path() + ".gone");
        QCOMPARE(pane->text(), QString());
    }

    // Times are cut to tenths, not rounded. A tenth of a second is 1102.5 samples, so 1102 still
    // gives 0.0 and 1103 is the first to give 0.1.
    void PositionText_data()
    {
        QTest::addColumn<uint64_t>("samples");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << uint64_t(0) << "0:00.0";
        QTest::newRow("below a tenth") << uint64_t(1102) << "0:00.0";
        QTest::newRow("a tenth") << uint64_t(1103) << "0:00.1";
        QTest::newRow("just below a second") << uint64_t(11024) << "0:00.9";
        QTest::newRow("a minute") << uint64_t(661500) << "1:00.0";
        // 6615000 samples are ten minutes, 11025 * 59 adds 59 seconds and 5513 is just over half a
        // second. Minutes get two digits here and are not turned into hours further on.
        QTest::newRow("ten minutes and more") << uint64_t(6615000 + 11025 * 59 + 5513) << "10:59.5";
        // 4294967295 samples are 389566 whole seconds and 2145 samples: 6492 minutes, 46 seconds
        // and one tenth.
        QTest::newRow("32 bits") << uint64_t(0xFFFFFFFF) << "6492:46.1";
        // Ten seconds more no longer fit in 32 bits. A counter of that width would wrap to 110249
        // samples and show 0:09.9.
        QTest::newRow("past 32 bits") << uint64_t(0xFFFFFFFF) + 11025 * 10 << "6492:56.1";
    }

    void PositionText()
    {
        QFETCH(uint64_t, samples);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(::PositionText(samples)), text);
    }

    void DropOpensTheFirstFileOnly()
    {
        CPlayerFixture f;
        // The frame counts differ, so the total of 3 in the title proves that b was opened, the
        // first in the dropped list though not the first by name.
        TempFile a(StripeMovie(2, 8, 8), "a.vid"), b(StripeMovie(3, 8, 8), "b.vid"), c(StripeMovie(4, 8, 8), "c.vid");
        Drop(*f.Frame,
             {QUrl::fromLocalFile(QString::fromStdString(b.Path())),
              QUrl::fromLocalFile(QString::fromStdString(a.Path())),
              QUrl::fromLocalFile(QString::fromStdString(c.Path()))});
        QVERIFY(f.Ui.Boxes.empty());
        QCOMPARE(f.Frame->windowTitle(), "Quenlo - " + QString::fromStdString(FileNameFromPath(b.Path())) + " - 1 / 3");
    }

    void NoOpeningWhileExporting()
    {
        CPlayerFixture f;
        TempFile movie(StripeMovie(2, 8, 8), "a.vid");
        // With an answer ready, a dialog that did appear would open the movie and change the title
        // checked at the end.
        f.Ui.DialogAnswer = movie.Path();
        // Sets the exporting state directly, so no export has to run.
        CExportDlgTestAccess::SetExporting(f.Frame->ExportDialog(), true);
        f.Frame->CommandAction(ID_FILE_OPEN)->trigger();
        Drop(*f.Frame, {QUrl::fromLocalFile(QString::fromStdString(movie.Path()))});
        QVERIFY(f.Ui.Dialogs.empty());
        // One box for the menu command, refused before its dialog, and one for the drop.
        QCOMPARE(f.Ui.Boxes.size(), size_t(2));
        for (const MessageBoxRequest& box : f.Ui.Boxes) {
            QCOMPARE(box.Text, std::string("Can't open a new file whilst export is in progress!"));
            QCOMPARE(box.Caption, std::string("Export In Progress"));
        }
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
    }

    void MovieWithoutFrames()
    {
        CPlayerFixture f;
        f.Show();
        TempFile movie(VidBytes::Header(0, 64, 48).Bytes, "empty.vid");
        f.Frame->LoadMovieFile("empty.vid", movie.Path());
        QVERIFY(f.Ui.Boxes.empty());
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
        // The load succeeded, so Copy is enabled although the title names no movie.
        QVERIFY(CopyEnabled(*f.Frame));
        // 64 x 48 plus the 2-pixel edge on each side gives 68 x 52. The width goes through
        // FittedViewWidth, as the view need not be as narrow as the picture.
        QCOMPARE(f.Frame->View().size(), QSize(FittedViewWidth(*f.Frame, 68), 52));
        QCOMPARE(ViewImage(*f.Frame).pixel(30, 30), qRgb(0, 0, 0));
    }

    void LoadingStopsPlayback()
    {
        CPlayerFixture f;
        TempFile first(StripeMovie(3, 8, 8), "first.vid"), second(StripeMovie(2, 16, 8), "second.vid");
        f.Frame->LoadMovieFile("first.vid", first.Path());
        f.Frame->CommandAction(ID_PLAY)->trigger();
        QVERIFY(f.Frame->CommandAction(ID_PLAY)->isChecked());
        f.Frame->LoadMovieFile("second.vid", second.Path());
        // The Play command must come up again by itself, since nothing here triggers it a second
        // time.
        QVERIFY(!f.Frame->CommandAction(ID_PLAY)->isChecked());
        QVERIFY(f.Frame->CommandAction(ID_ADVANCE)->isEnabled());
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - second.vid - 1 / 2"));
    }

    void FirstFramePicture()
    {
        CPlayerFixture f;
        // A palette, then a delta frame that sets pixels 2 and 3 of a 4 x 2 picture.
        VidBytes v = VidBytes::Header(1, 4, 2);
        // In this kind of frame 0x82 skips two pixels and 0x02 copies the two bytes after it, so
        // row 0 becomes 0, 0, 10, 20. Row 1 is not touched and keeps index 0.
        RampPalette(v).Frame(1, 1, {0x82, 0x02, 10, 20, 0x00});
        TempFile movie(v.Bytes, "tiny.vid");
        f.Frame->LoadMovieFile("tiny.vid", movie.Path());
        const QImage image = ViewImage(*f.Frame);
        // The added 2 steps over the view's edge, so the rest of each coordinate is the pixel's
        // place in the picture.
        QCOMPARE(image.pixel(2 + 0, 2), RampColour(0));
        QCOMPARE(image.pixel(2 + 2, 2), RampColour(10));
        QCOMPARE(image.pixel(2 + 3, 2), RampColour(20));
        QCOMPARE(image.pixel(2 + 3, 2 + 1), RampColour(0));
    }
};

QTEST_MAIN(OpenTest)
#include "open_test.moc"
