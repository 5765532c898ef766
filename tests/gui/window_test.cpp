// The window as people use it today: it fits the screen, goes full screen,
// refuses pictures too large to hold, is reached from the keyboard and read
// by a screen reader, lists its keys, and refuses drops it can't open.
#include <QAccessible>
#include <QDialog>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include "app/seek_bar.h"
#include "res/resource.h"
#include "res/resources.h"
#include "tests/gui/gui_support.h"

namespace {

constexpr const char* kDemo = QUENLO_SOURCE_DIR "/samples/demo.vid";

void Trigger(CPlayerFrame& frame, uint16_t id) { frame.CommandAction(id)->trigger(); }

QRect Available(const CPlayerFrame& frame) { return frame.screen()->availableGeometry(); }

// A header and one palette: the picture's size is all that matters.
std::vector<uint8_t> BlankMovie(uint16_t width, uint16_t height)
{
    VidBytes v = VidBytes::Header(1, width, height);
    RampPalette(v);
    return v.Frame(3, 1, {0x81, 5}).Bytes;
}

QToolButton* Button(CPlayerFrame& frame, uint16_t id)
{
    return qobject_cast<QToolButton*>(frame.ToolBar()->widgetForAction(frame.CommandAction(id)));
}

}  // namespace

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    // A window that would not fit the screen's available area is made to:
    // the largest picture that fits, aspect kept; the check mark keeps its
    // meaning; a window that fits keeps exactly its size.
    void WindowFitsTheScreen_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("doubled");
        QTest::newRow("wide") << 1280 << 720 << false;
        QTest::newRow("tall") << 300 << 2000 << false;
        QTest::newRow("doubled") << 500 << 300 << true;
        QTest::newRow("the largest picture, doubled") << 16384 << 16383 << true;
    }
    void WindowFitsTheScreen()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, doubled);
        CPlayerFixture f;
        f.Show();
        TempFile movie(BlankMovie(uint16_t(width), uint16_t(height)), "big.vid");
        f.Frame->LoadMovieFile("big.vid", movie.Path());
        QCOMPARE(f.Ui.Boxes.size(), size_t(0));
        if (doubled)
            Trigger(*f.Frame, ID_DOUBLE_SIZE);
        QCOMPARE(f.Frame->View().IsDoubleSize(), doubled);
        const QRect area = Available(*f.Frame);
        const int k = doubled ? 2 : 1;
        QVERIFY(width * k > area.width() || height * k > area.height());
        QTRY_VERIFY2(area.contains(f.Frame->frameGeometry()),
                     qPrintable(QString("%1 x %2").arg(f.Frame->width()).arg(f.Frame->height())));
        const QSize shown = f.Frame->View().ShownSize();
        QVERIFY(shown.width() < width * k && shown.height() < height * k);
        // Aspect kept, within the rounding of one side.
        QVERIFY(std::abs(double(shown.width()) / shown.height() - double(width) / height) * shown.height() < 1.0);
        // As large as fits: one more pixel on the limiting side would not.
        QVERIFY(shown.width() + 4 >= f.Frame->View().width() || shown.height() + 4 >= f.Frame->View().height());
        QCOMPARE(f.Frame->View().PictureRect().size(), shown);

        // Back to a picture that fits: exactly its size again.
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        QTRY_COMPARE(f.Frame->View().size(), QSize(320 * k + 4, 200 * k + 4));
        QCOMPARE(f.Frame->View().ShownSize(), QSize(320 * k, 200 * k));
    }

    // Pictures past the size the tool refuses are refused on load with the
    // load message and the reason; the window stays small.
    void PicturesTooLargeAreRefused()
    {
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        TempFile huge(BlankMovie(65535, 65535), "huge.vid");
        QVERIFY(std::filesystem::file_size(huge.Path()) < 1000);
        f.Frame->LoadMovieFile("huge.vid", huge.Path());
        QCOMPARE(f.Ui.Boxes.size(), size_t(1));
        QCOMPARE(f.Ui.Boxes[0].Text,
                 std::string("Could not open file \"huge.vid\" for reading. A picture of 65535 x "
                             "65535 pixels cannot be allocated."));
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
        QVERIFY(!f.Frame->CommandAction(ID_PLAY)->isEnabled());
        QTRY_COMPARE(f.Frame->View().size(), QSize(324, 204));
        // One row more than the limit holds is refused too; the limit itself loads.
        TempFile over(BlankMovie(16384, 16385), "over.vid");
        f.Frame->LoadMovieFile("over.vid", over.Path());
        QCOMPARE(f.Ui.Boxes.size(), size_t(2));
        TempFile limit(BlankMovie(16384, 16384), "limit.vid");
        f.Frame->LoadMovieFile("limit.vid", limit.Path());
        QCOMPARE(f.Ui.Boxes.size(), size_t(2));
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - limit.vid - 1 / 1"));
    }

    // F11 and a double-click toggle full screen, Escape leaves it: no bars,
    // the picture centred on black at a whole multiple, the pointer hidden
    // after 2 s still, the keys as in the window, and the window restored.
    void FullScreen()
    {
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        const QRect before = f.Frame->geometry();
        QWindow* window = f.Frame->windowHandle();
        QTest::keyClick(window, Qt::Key_F11);
        QTRY_VERIFY(f.Frame->isFullScreen());
        QVERIFY(!f.Frame->menuBar()->isVisible());
        QVERIFY(!f.Frame->ToolBar()->isVisible());
        QVERIFY(!f.Frame->StatusBarWindow()->isVisible());
        const QSize screen = f.Frame->screen()->geometry().size();
        QTRY_COMPARE(f.Frame->View().size(), screen);
        const int whole = std::min(screen.width() / 320, screen.height() / 200);
        const QRect picture = f.Frame->View().PictureRect();
        QCOMPARE(picture.size(), QSize(320 * whole, 200 * whole));
        QCOMPARE(picture.center(), f.Frame->View().rect().center());
        const QImage shown = ViewImage(*f.Frame);
        QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(shown.pixel(screen.width() - 1, screen.height() - 1), qRgb(0, 0, 0));
        // Drawn without smoothing: each picture pixel a whole square.
        if (whole >= 2) {
            const QPoint corner = picture.topLeft() + QPoint(whole * 10, whole * 10);
            for (int d = 1; d < whole; ++d)
                QCOMPARE(shown.pixel(corner + QPoint(d, d)), shown.pixel(corner));
        }
        // Keys as in the window.
        QTest::keyClick(window, Qt::Key_Right);
        QVERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 2 / "));
        QTest::keyClick(window, Qt::Key_End);
        QVERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 240 / "));
        // The pointer hides once still.
        QTest::mouseMove(window, QPoint(50, 50));
        QCOMPARE(f.Frame->View().cursor().shape(), Qt::ArrowCursor);
        QTRY_COMPARE_WITH_TIMEOUT(f.Frame->View().cursor().shape(), Qt::BlankCursor, 4000);
        QTest::mouseMove(window, QPoint(60, 60));
        QCOMPARE(f.Frame->View().cursor().shape(), Qt::ArrowCursor);

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!f.Frame->isFullScreen());
        QTRY_COMPARE(f.Frame->geometry(), before);
        QVERIFY(f.Frame->menuBar()->isVisible());
        QVERIFY(f.Frame->ToolBar()->isVisible());
        QVERIFY(f.Frame->StatusBarWindow()->isVisible());
        QCOMPARE(f.Frame->minimumSize(), f.Frame->maximumSize());
        // Escape in the window changes nothing.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(!f.Frame->isFullScreen());

        // A double-click on the picture, both ways; a bar hidden in full
        // screen stays hidden when it is left.
        QTest::mouseDClick(const_cast<CPlayerView*>(&f.Frame->View()), Qt::LeftButton);
        QTRY_VERIFY(f.Frame->isFullScreen());
        Trigger(*f.Frame, ID_VIEW_TOOLBAR);
        QVERIFY(!f.Frame->ToolBar()->isVisible());
        QTest::mouseDClick(const_cast<CPlayerView*>(&f.Frame->View()), Qt::LeftButton);
        QTRY_VERIFY(!f.Frame->isFullScreen());
        QVERIFY(!f.Frame->ToolBar()->isVisible());
        QVERIFY(f.Frame->StatusBarWindow()->isVisible());
    }

    // A picture larger than the screen in full screen: fitted, aspect kept.
    void FullScreenFitsALargePicture()
    {
        CPlayerFixture f;
        f.Show();
        TempFile movie(BlankMovie(4000, 1000), "wide.vid");
        f.Frame->LoadMovieFile("wide.vid", movie.Path());
        QTest::keyClick(f.Frame->windowHandle(), Qt::Key_F11);
        QTRY_VERIFY(f.Frame->isFullScreen());
        const QSize screen = f.Frame->screen()->geometry().size();
        QTRY_COMPARE(f.Frame->View().size(), screen);
        QCOMPARE(f.Frame->View().PictureRect().size(), QSize(4000, 1000).scaled(screen, Qt::KeepAspectRatio));
    }

    // Tab and Shift+Tab go through the toolbar's buttons, the seek bar and
    // the picture; Enter and Space press the focused button; Space is Play
    // again on the picture.
    void KeyboardReachesEverything()
    {
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        QWindow* window = f.Frame->windowHandle();
        CSeekBar* seek = f.Frame->StatusBarWindow()->findChild<CSeekBar*>();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(const_cast<CPlayerView*>(&f.Frame->View())));
        QList<QWidget*> order;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            order << QApplication::focusWidget();
        }
        const QList<QWidget*> expected = {Button(*f.Frame, ID_FILE_OPEN),
                                          Button(*f.Frame, ID_MOVE_BACK),
                                          Button(*f.Frame, ID_ADVANCE),
                                          Button(*f.Frame, ID_PLAY),
                                          Button(*f.Frame, ID_EDIT_COPY),
                                          Button(*f.Frame, ID_APP_ABOUT),
                                          seek,
                                          const_cast<CPlayerView*>(&f.Frame->View())};
        QCOMPARE(order, expected);
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(seek));
        // Enter and Space on Advance advance, and do not play.
        Button(*f.Frame, ID_ADVANCE)->setFocus();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 2 / "));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 3 / "));
        QVERIFY(!f.Frame->IsPlaying());
        const_cast<CPlayerView&>(f.Frame->View()).setFocus();
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(f.Frame->IsPlaying());
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!f.Frame->IsPlaying());
    }

    // Play keeps one role; the picture says the frame and the time.
    void ScreenReaderSeesPlayAndThePicture()
    {
        CPlayerFixture f;
        f.Show();
        QAccessibleInterface* play = QAccessible::queryAccessibleInterface(Button(*f.Frame, ID_PLAY));
        const QAccessible::Role role = play->role();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        QCOMPARE(play->role(), role);
        QVERIFY(play->state().checkable);
        Trigger(*f.Frame, ID_PLAY);
        QCOMPARE(play->role(), role);
        QVERIFY(play->state().checked);
        Trigger(*f.Frame, ID_PLAY);
        QCOMPARE(play->role(), role);
        QCOMPARE(role, QAccessible::Button);

        QAccessibleInterface* picture =
            QAccessible::queryAccessibleInterface(const_cast<CPlayerView*>(&f.Frame->View()));
        QCOMPARE(picture->text(QAccessible::Name), QString("Picture"));
        f.Frame->SeekToMs(0);
        Trigger(*f.Frame, ID_ADVANCE);
        Trigger(*f.Frame, ID_ADVANCE);
        const CMovieFrame& third = f.Frame->Movie().Frames()[2];
        QCOMPARE(picture->text(QAccessible::Description),
                 QString("Frame 3 of 240, %1").arg(QString::fromStdString(PositionText(third.Start))));
    }

    // Help, Keyboard Shortcuts: after a separator, a box with every key.
    void KeyboardShortcutsBox()
    {
        CPlayerFixture f;
        f.Show();
        QString listed;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            QCOMPARE(box->windowTitle(), QString("Keyboard Shortcuts"));
            for (QLabel* label : box->findChildren<QLabel*>())
                listed += label->text() + "\n";
            box->accept();
        });
        Trigger(*f.Frame, ID_KEYBOARD_SHORTCUTS);
        for (const KeyDescription& key : KeyDescriptions()) {
            QVERIFY2(listed.contains(QString::fromUtf8(key.Keys)), key.Keys);
            QVERIFY2(listed.contains(QString::fromUtf8(key.Action)), key.Action);
        }
        // Every key the window takes has its line: the player's own keys and
        // the menu's accelerators.
        QStringList keys;
        for (const QString& line : listed.split('\n'))
            for (const QString& key : line.split(", "))
                keys << key;
        const auto named = [](uint16_t command) {
            for (const PopupResource& popup : MainMenu())
                for (const MenuItemResource& item : popup.Items)
                    if (item.Text != nullptr && item.Id == command && !(item.Flags & MF_GRAYED))
                        return true;
            return false;
        };
        for (QAction* action : f.Frame->findChildren<QAction*>()) {
            const QString shortcut = action->shortcut().toString();
            if (!shortcut.isEmpty() && named(uint16_t(action->data().toUInt())))
                QVERIFY2(keys.contains(shortcut), qPrintable(shortcut));
        }
        for (const char* key : {"Space", "Right", "Period", "Left", "Comma", "Ctrl+Q", "Home", "End", "Shift+Right",
                                "Shift+Left", "Page Down", "Page Up", "F11", "Escape", "N", "P"})
            QVERIFY2(keys.contains(key), key);
    }

    // Only local files are accepted while dragged; a browser's link is refused.
    void DropsOfLinksAreRefused()
    {
        CPlayerFixture f;
        f.Show();
        const auto accepted = [&](const QList<QUrl>& urls) {
            QMimeData data;
            data.setUrls(urls);
            QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(f.Frame.get(), &event);
            return event.isAccepted();
        };
        QVERIFY(!accepted({QUrl("https://example.org/movie.vid")}));
        QVERIFY(!accepted({}));
        QVERIFY(accepted({QUrl::fromLocalFile(kDemo)}));
        QVERIFY(accepted({QUrl("https://example.org/movie.vid"), QUrl::fromLocalFile(kDemo)}));
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
