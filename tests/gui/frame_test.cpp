// The main window: menus, toolbar, status bar and menu help, accelerators,
// window sizes, title and the close guard.
#include <QAccessible>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "platform/ui/dialog_template.h"
#include "tests/gui/gui_support.h"

namespace {

// One line per menu item as the user sees it once the pop-up has opened:
// id, text, "on" or "grayed", and "checked" when it carries a check mark.
QStringList MenuLines(CPlayerFrame& frame)
{
    QStringList lines;
    for (QAction* top : frame.menuBar()->actions()) {
        // popup() emits aboutToShow before it returns, so states that are brought up to date on
        // opening are in place when the items are read. Without it the lines could show stale
        // check marks and gray states.
        QMenu* popup = top->menu();
        popup->popup(QPoint(0, 0));
        lines << top->text();
        for (QAction* item : popup->actions()) {
            if (item->isSeparator()) {
                lines << "  -";
                continue;
            }
            // An item that would show a picture beside its text (the toolbar's) says so.
            const bool picture = !item->icon().isNull() && item->isIconVisibleInMenu();
            // The accelerator's text, in the menu's column as after a tab.
            const QString shortcut = item->shortcut().toString();
            // Open becomes "&Open...", a tab and "Ctrl+O"; an item without a shortcut gets no tab,
            // as in "E&xit".
            const QString text = shortcut.isEmpty() ? item->text() : item->text() + "\t" + shortcut;
            // The number fills %1 first. The second arg() fills %2 to %5 in one pass, so a percent
            // sign and digit inside an item's text would not be taken for a place marker.
            lines << QString("  %1 %2 %3%4%5")
                         .arg(item->data().toUInt())
                         .arg(text, item->isEnabled() ? "on" : "grayed", item->isChecked() ? " checked" : "",
                              picture ? " picture" : "");
        }
        popup->hide();
    }
    return lines;
}

QStringList StartMenu()
{
    // The lines are in the format of MenuLines for a frame with no movie loaded.
    // MenusAtStartAndAfterToggles also edits this list to get its expected state after the
    // toggles, so a changed item text must still fit the patterns there.
    return {
        "&File",
        "  57601 &Open...\tCtrl+O on",
        "  32784 Export &As Avi grayed",
        "  -",
        "  57607 &Print...\tCtrl+P grayed",
        "  57609 Print Pre&view grayed",
        "  57606 P&rint Setup... grayed",
        "  -",
        "  57665 E&xit on",
        "&Edit",
        "  57634 &Copy\tCtrl+C grayed",
        "&View",
        "  59392 &Toolbar on checked",
        "  59393 &Status Bar on checked",
        "  32776 &Double Size on",
        "  32777 &Loop Video on",
        "  32778 &Negative on",
        "&Options",
        "  32781 &Sound on checked",
        "&Help",
        "  57664 &About Quenlo... on",
        "  -",
        "  32795 &Keyboard Shortcuts on",
    };
}

// Toolbar items in order: id (0 for a separator), tooltip, enabled, checked.
QStringList ToolbarLines(CPlayerFrame& frame)
{
    QStringList lines;
    for (QAction* action : frame.ToolBar()->actions()) {
        if (action->isSeparator()) {
            lines << "0";
            continue;
        }
        // Tooltip and enabled state come from the button the user meets, not from the action
        // behind it, so a button out of step with its action would show up here. The check mark
        // comes from the action.
        const QWidget* button = frame.ToolBar()->widgetForAction(action);
        lines << QString("%1 %2 %3%4")
                     .arg(action->data().toUInt())
                     .arg(button->toolTip(), button->isEnabled() ? "on" : "grayed",
                          action->isChecked() ? " checked" : "");
    }
    return lines;
}

QStringList Toolbar(const char* movieState)
{
    // Move back, Advance, Play and Copy share the movie's state, while Open and About stay on.
    // Tests index into this order: item 2 is Advance and item 3 is Play, counted from 0.
    const QString m = movieState;
    return {
        "57601 Open on", "32783 Move back " + m, "32774 Advance " + m, "32772 Play " + m, "0", "57634 Copy " + m, "0",
        "57664 About on"};
}

// Goes through the same action that the menu and toolbar use. An action that is set disabled
// ignores trigger(), so the command has to be enabled for this to do anything.
void Trigger(CPlayerFrame& frame, uint16_t id) { frame.CommandAction(id)->trigger(); }

QString StatusText(CPlayerFrame& frame)
{
    QStatusBar* bar = frame.StatusBarWindow();
    // A temporary message covers the idle label, so it is looked at first. With no message the
    // label's text counts only while it is visible, which means that before the frame is shown the
    // result is an empty string.
    if (!bar->currentMessage().isEmpty())
        return bar->currentMessage();
    const auto* idle = bar->findChild<QLabel*>();
    return idle != nullptr && idle->isVisible() ? idle->text() : QString();
}

// Moves the menu's selection down to the item, as the arrow keys do.
void SelectItem(QMenu* popup, uint16_t id)
{
    // The item is checked before each key press, so one already selected costs no key. The
    // selection wraps at the bottom: from Print Setup, two presses go by way of Exit to Open. The
    // bound of one press per action, separators included, ends the loop when the id is not in this
    // menu.
    for (qsizetype i = 0; i < popup->actions().size(); ++i) {
        QAction* active = popup->activeAction();
        if (active != nullptr && active->data().toUInt() == id)
            return;
        QTest::keyClick(popup, Qt::Key_Down);
    }
    // QFAIL records the failure and returns from this helper only; the calling test runs on to its
    // next check.
    QFAIL("the item cannot be selected");
}

}  // namespace

// Qt Test runs each private slot as one test, initTestCase first. Each test builds its own
// CPlayerFixture, so the window, the recorded boxes and the recorded dialogs start anew. The
// fixture destroys the frame before it unregisters the loop, and its recorder gives the handlers
// back last.
class FrameTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once for the whole class, before a fixture registers its loop with the same g_module.
    void initTestCase() { g_module.Init(); }

    void MenusAtStartAndAfterToggles()
    {
        CPlayerFixture f;
        f.Show();
        QCOMPARE(MenuLines(*f.Frame), StartMenu());

        // Flips each of the six check items once: the three that start checked must lose their
        // mark and the other three must gain one.
        for (uint16_t id : {ID_DOUBLE_SIZE, ID_LOOP_VIDEO, ID_NEGATIVE, ID_SOUND, ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR})
            Trigger(*f.Frame, id);
        QStringList toggled = StartMenu();
        // The pattern takes one of the two leading spaces and puts it back, so "  59392 &Toolbar
        // on checked" becomes "  59392 &Toolbar on" with its indent intact. The $ keeps the match
        // at the line's end.
        toggled.replaceInStrings(QRegularExpression(" (\\d+ &(Toolbar|Status Bar|Sound)) on checked$"), " \\1 on");
        toggled.replaceInStrings(QRegularExpression(" (\\d+ &(Double Size|Loop Video|Negative)) on$"),
                                 " \\1 on checked");
        QCOMPARE(MenuLines(*f.Frame), toggled);

        TempFile movie(StripeMovie(2, 8, 8), "clip.vid");
        f.Frame->LoadMovieFile("clip.vid", movie.Path());
        // The menus are read anew, since the lines are a snapshot. Export and Copy are the two
        // items checked for turning from grayed to on with a movie loaded.
        const QStringList loaded = MenuLines(*f.Frame);
        QVERIFY(loaded.contains("  32784 Export &As Avi on"));
        QVERIFY(loaded.contains("  57634 &Copy\tCtrl+C on"));
    }

    void ToolbarStates()
    {
        CPlayerFixture f;
        // The frame is never shown in this test: the buttons' states have to be right as soon as
        // the window is created, and again after each load, without a menu being opened.
        QCOMPARE(ToolbarLines(*f.Frame), Toolbar("grayed"));
        TempFile good(StripeMovie(2, 8, 8), "good.vid");
        f.Frame->LoadMovieFile("good.vid", good.Path());
        QCOMPARE(ToolbarLines(*f.Frame), Toolbar("on"));

        Trigger(*f.Frame, ID_PLAY);
        // Play stays enabled while it runs, because the same button pauses; Advance is grayed
        // until then.
        QCOMPARE(ToolbarLines(*f.Frame)[3], QString("32772 Play on checked"));
        QCOMPARE(ToolbarLines(*f.Frame)[2], QString("32774 Advance grayed"));
        Trigger(*f.Frame, ID_PLAY);
        QCOMPARE(ToolbarLines(*f.Frame), Toolbar("on"));

        // The data breaks off one byte after the header, where StripeMovie goes on with a palette
        // and whole frames. Loading it must also drop the good movie from before, so the four
        // movie buttons gray again.
        TempFile bad(VidBytes::Header(1, 8, 8).U8(9).Bytes, "bad.vid");
        f.Frame->LoadMovieFile("bad.vid", bad.Path());
        QCOMPARE(ToolbarLines(*f.Frame), Toolbar("grayed"));
    }

    void MenuHelpInTheStatusBar()
    {
        CPlayerFixture f;
        f.Show();
        QCOMPARE(StatusText(*f.Frame), QString("Ready"));
        // The pop-up is opened directly and must be exposed before it is sent keys.
        QMenu* file = f.Frame->PopupOf(ID_FILE_OPEN);
        file->popup(f.Frame->mapToGlobal(QPoint(0, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        // With no movie loaded, Export, Print and Print Setup are grayed, so this also checks that
        // a disabled item can be selected and shows its help. Open comes after items below it,
        // which makes SelectItem wrap around.
        const std::pair<uint16_t, const char*> prompts[] = {
            {ID_FILE_EXPORT, "Export the file as an AVI"},
            {ID_FILE_PRINT, "Print the active document"},
            {ID_FILE_PRINT_SETUP, "Change the printer and printing options"},
            {ID_FILE_OPEN, "Open an existing document"},
            {ID_APP_EXIT, "Quit the application; prompts to save documents"},
        };
        for (const auto& [id, prompt] : prompts) {
            SelectItem(file, id);
            // Retried, because the help text may reach the status bar a little after the key
            // press.
            QTRY_COMPARE(StatusText(*f.Frame), QString(prompt));
        }
        file->hide();
        QTRY_COMPARE(StatusText(*f.Frame), QString("Ready"));

        // A toolbar button shows its tip only, also when a menu item shares its command.
        for (uint16_t id : {ID_FILE_OPEN, ID_APP_ABOUT}) {
            QWidget* button = f.Frame->ToolBar()->widgetForAction(f.Frame->CommandAction(id));
            QTest::mouseMove(button, button->rect().center());
            // Waiting until the button has the mouse makes the next check count: before the hover
            // arrives, "Ready" would prove nothing.
            QTRY_VERIFY(button->underMouse());
            QCOMPARE(StatusText(*f.Frame), QString("Ready"));
        }
    }

    void Accelerators()
    {
        CPlayerFixture f;
        f.Show();
        // The native window exists only once the frame has been created for display, so Show()
        // comes first. Keys sent to it take the usual route to the widget with the focus.
        QWindow* window = f.Frame->windowHandle();
        QClipboard* clipboard = QGuiApplication::clipboard();

        QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
        // The recorder answers with its empty DialogAnswer, which is a cancel, so the dialog is
        // counted but no movie is loaded. The Copy check that follows depends on that.
        QCOMPARE(f.Ui.Dialogs.size(), size_t(1));

        // Copy is grayed while nothing is loaded: its keys do nothing.
        clipboard->setText("before");
        QTest::keyClick(window, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QString("before"));

        TempFile movie(StripeMovie(2, 8, 8), "clip.vid");
        f.Frame->LoadMovieFile("clip.vid", movie.Path());
        for (auto [key, modifiers] :
             {std::pair(Qt::Key_C, Qt::ControlModifier), std::pair(Qt::Key_Insert, Qt::ControlModifier)}) {
            // Reset in each round; otherwise the image left by Ctrl+C would let Ctrl+Insert pass
            // without doing anything.
            clipboard->setText("before");
            QTest::keyClick(window, key, modifiers);
            QVERIFY(clipboard->mimeData()->hasFormat("image/bmp"));
        }

        // Keys of commands that nothing handles.
        clipboard->setText("before");
        const QString title = f.Frame->windowTitle();
        for (auto [key, modifiers] :
             {std::pair(Qt::Key_N, Qt::ControlModifier), std::pair(Qt::Key_S, Qt::ControlModifier),
              std::pair(Qt::Key_V, Qt::ControlModifier), std::pair(Qt::Key_P, Qt::ControlModifier),
              std::pair(Qt::Key_Z, Qt::ControlModifier), std::pair(Qt::Key_X, Qt::ControlModifier),
              std::pair(Qt::Key_F6, Qt::NoModifier)}) {
            QTest::keyClick(window, key, modifiers);
        }
        // The one dialog is still that of Ctrl+O above. Together with the boxes, clipboard, title
        // and visibility, this shows that none of the seven keys had an effect.
        QCOMPARE(f.Ui.Dialogs.size(), size_t(1));
        QVERIFY(f.Ui.Boxes.empty());
        QCOMPARE(clipboard->text(), QString("before"));
        QCOMPARE(f.Frame->windowTitle(), title);
        QVERIFY(f.Frame->isVisible());
    }

    // Beside the accelerators: Space plays and pauses, Right and Period
    // advance, Left and Comma move back, Ctrl+Q exits; each only while its
    // button is enabled, and the plain keys only while the main window has
    // the keyboard.
    void PlayerKeys()
    {
        CPlayerFixture f;
        f.Show();
        QWindow* window = f.Frame->windowHandle();
        // With nothing loaded the player's keys must be harmless: the title stays bare and nothing
        // starts to play.
        for (Qt::Key key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Period, Qt::Key_Left, Qt::Key_Comma})
            QTest::keyClick(window, key);
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
        QVERIFY(!f.Frame->IsPlaying());

        f.Frame->LoadMovieFile("demo.vid", QUENLO_SOURCE_DIR "/samples/demo.vid");
        const auto frameAfter = [&](Qt::Key key) {
            QTest::keyClick(window, key);
            // From "Quenlo - demo.vid - 2 / 240" the first section() leaves "2 / 240" and the
            // second leaves "2". A title without a movie gives an empty string and so 0, which no
            // expected frame number equals.
            return f.Frame->windowTitle().section(" - ", 2).section(" / ", 0, 0).toInt();
        };
        QCOMPARE(frameAfter(Qt::Key_Right), 2);
        QCOMPARE(frameAfter(Qt::Key_Period), 3);
        QCOMPARE(frameAfter(Qt::Key_Left), 2);
        QCOMPARE(frameAfter(Qt::Key_Comma), 1);
        QCOMPARE(frameAfter(Qt::Key_Comma), 240);  // as Move back does on the first frame
        QCOMPARE(frameAfter(Qt::Key_Right), 1);

        // With another modifier the keys are not the player's (Shift+Right jumps).
        QTest::keyClick(window, Qt::Key_Right, Qt::ControlModifier);
        QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier);
        // Still frame 1, where the last plain Right left it, so neither Ctrl key was taken as the
        // player's.
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - demo.vid - 1 / 240"));
        QVERIFY(!f.Frame->IsPlaying());

        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(f.Frame->IsPlaying());
        QVERIFY(f.Frame->CommandAction(ID_PLAY)->isChecked());
        // Advance and Move back are grayed while playing: their keys do nothing.
        const uint32_t tick = f.Frame->windowTitle().section(" / ", 0, 0).section(" - ", 2).toUInt();
        QTest::keyClick(window, Qt::Key_Left);
        QVERIFY(f.Frame->IsPlaying());
        // Playback may move on between the two readings, so the check asks for at least the
        // earlier frame, not for an exact one.
        QVERIFY(f.Frame->windowTitle().section(" / ", 0, 0).section(" - ", 2).toUInt() >= tick);
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!f.Frame->IsPlaying());
        QVERIFY(!f.Frame->CommandAction(ID_PLAY)->isChecked());

        // In the export dialog Space presses its button, as it does in any dialog.
        f.Frame->CommandAction(ID_FILE_EXPORT)->setEnabled(true);
        // No menu has been opened in this test, so the line above enables Export by hand; a
        // disabled action would ignore the trigger and no dialog would come up.
        f.Frame->CommandAction(ID_FILE_EXPORT)->trigger();
        QDialog* dialog = f.Frame->ExportDialog().Window();
        QVERIFY(dialog != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
        // Activation comes from the window system and can take a moment. The key must not be sent
        // before the dialog is the active window, since the test is about which window has the
        // keyboard.
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        QWidget* begin = DialogControl(*dialog, IDC_BEGIN);
        begin->setFocus();
        // Counted just before the key, so the check does not depend on how many dialogs came
        // earlier.
        const size_t dialogs = f.Ui.Dialogs.size();
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Space);
        QCOMPARE(f.Ui.Dialogs.size(), dialogs + 1);  // Begin's save dialog, answered with Cancel
        QVERIFY(!f.Frame->IsPlaying());
        // Ctrl+Q is Exit, as File Exit is, from any window.
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        // Retried, because the window may close only after the key event has returned.
        QTRY_VERIFY(!f.Frame->isVisible());
    }

    // Alt gives the menu bar the keyboard: the arrows, Space and the rest
    // are the menu's then, as in any program's menu bar.
    void PlayerKeysLeaveTheMenuBarItsKeys()
    {
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", QUENLO_SOURCE_DIR "/samples/demo.vid");
        QWindow* window = f.Frame->windowHandle();
        QMenuBar* bar = f.Frame->menuBar();
        const QList<QAction*> titles = bar->actions();
        // A press and release of Alt alone moves the keyboard to the menu bar and selects its
        // first title.
        QTest::keyClick(window, Qt::Key_Alt);
        QCOMPARE(bar->activeAction(), titles[0]);
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(bar->activeAction(), titles[1]);
        QTest::keyClick(window, Qt::Key_Comma);
        QTest::keyClick(window, Qt::Key_Left);
        QCOMPARE(bar->activeAction(), titles[0]);
        // Had the player also taken Right, Comma and Left, the movie would have gone from frame 1
        // to 2, back to 1 and round to 240.
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - demo.vid - 1 / 240"));
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(bar->activeAction(), nullptr);
        // Out of the menu bar the keys are the player's again.
        QTest::keyClick(window, Qt::Key_Right);
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - demo.vid - 2 / 240"));
        QTest::keyClick(window, Qt::Key_Alt);
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(!f.Frame->IsPlaying());
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);  // Space opened the File menu
        // Closed here so that no open pop-up holds the keyboard when the frame is destroyed.
        QApplication::activePopupWidget()->close();
    }

    void WindowFitsThePicture()
    {
        CPlayerFixture f;
        f.Show();
        QToolBar* toolBar = f.Frame->ToolBar();
        QStatusBar* statusBar = f.Frame->StatusBarWindow();
        // Measured while both bars are shown. The sum is used again below only after both have
        // been turned back on.
        const int bars = toolBar->height() + statusBar->height();
        // With no movie the view is sized for a 320 x 200 picture plus a sunken edge of 2 pixels
        // on each side: 320 + 4 and 200 + 4.
        QCOMPARE(f.Frame->View().size(), QSize(324, 204));
        QTRY_COMPARE(ClientSize(*f.Frame), QSize(324, 204 + bars));
        // Equal minimum and maximum sizes mean that the user cannot resize the window; only the
        // picture and the bars set its size.
        QCOMPARE(f.Frame->minimumSize(), f.Frame->maximumSize());
        QVERIFY(!(f.Frame->windowFlags() & Qt::WindowMaximizeButtonHint));

        // QRect::bottom() is the last row inside the rectangle, so two areas that touch give 1,
        // not 0. The value is compared with itself later, so only a change in spacing fails.
        const int gapToStatusBar = statusBar->geometry().top() - f.Frame->View().geometry().bottom();
        Trigger(*f.Frame, ID_VIEW_TOOLBAR);
        QTRY_COMPARE(ClientSize(*f.Frame), QSize(324, 204 + statusBar->height()));
        QTRY_COMPARE(f.Frame->View().size(), QSize(324, 204));
        QCOMPARE(statusBar->geometry().top() - f.Frame->View().geometry().bottom(), gapToStatusBar);

        Trigger(*f.Frame, ID_VIEW_STATUS_BAR);
        QTRY_COMPARE(ClientSize(*f.Frame), QSize(324, 204));
        QTRY_COMPARE(f.Frame->View().size(), QSize(324, 204));

        Trigger(*f.Frame, ID_VIEW_TOOLBAR);
        Trigger(*f.Frame, ID_VIEW_STATUS_BAR);
        TempFile movie(StripeMovie(1, 320, 200), "big.vid");
        f.Frame->LoadMovieFile("big.vid", movie.Path());
        Trigger(*f.Frame, ID_DOUBLE_SIZE);
        // Doubling applies to the picture and not to its edge: 320 * 2 + 4 = 644 and 200 * 2 + 4 =
        // 404.
        QTRY_COMPARE(ClientSize(*f.Frame), QSize(644, 404 + bars));
        QTRY_COMPARE(f.Frame->View().size(), QSize(644, 404));

        // A picture narrower than the bars: the window is as wide as they are.
        TempFile small(StripeMovie(1, 50, 20), "small.vid");
        Trigger(*f.Frame, ID_DOUBLE_SIZE);
        f.Frame->LoadMovieFile("small.vid", small.Path());
        // Makes sure that the bars really are wider than the 50 + 4 pixels of this picture;
        // otherwise the next check would not test the widening.
        QVERIFY(FittedViewWidth(*f.Frame, 54) > 54);
        QTRY_COMPARE(f.Frame->View().size(), QSize(FittedViewWidth(*f.Frame, 54), 24));
    }

    // Pictures a few pixels either side of the bars' width, at their own and
    // at double size: the controls all show, and the window is the wider of
    // the picture's and the bars'.
    void PicturesAroundTheBarsWidth()
    {
        CPlayerFixture f;
        f.Show();
        // A width of 0 leaves the bars' own width as the larger value. The toolbar counts only
        // while visible, so this must follow Show().
        const int bars = FittedViewWidth(*f.Frame, 0);
        QVERIFY(bars > 100);
        // Returns the text of the first control that is not wholly on the window, or an empty
        // string when everything shows, so that a failure can name the control.
        const auto everyControlShows = [&]() -> QString {
            QMenuBar* menu = f.Frame->menuBar();
            for (QAction* top : menu->actions()) {
                const QRect place = menu->actionGeometry(top);
                if (place.isEmpty() || !menu->rect().contains(place))
                    return top->text();
            }
            QToolBar* toolBar = f.Frame->ToolBar();
            for (QAction* action : toolBar->actions()) {
                const QWidget* button = toolBar->widgetForAction(action);
                if (!action->isSeparator() && !(button->isVisible() && toolBar->rect().contains(button->geometry())))
                    return action->toolTip();
            }
            // Qt gives this name to the button behind which a toolbar folds the items that do not
            // fit. It may exist without being shown, so only a visible one counts.
            const auto* extension = toolBar->findChild<QToolButton*>("qt_toolbar_ext_button");
            return extension != nullptr && extension->isVisible() ? QString("toolbar extension") : QString();
        };
        for (int k : {1, 2}) {
            for (int edge = -2; edge <= 2; ++edge) {
                // The 4 is the edge of the view. If the bars were 300 wide, k = 1 would give
                // pictures of 294 to 298 and views from 298 to 302. For k = 2 the division rounds
                // down: 147, 147, 148, 148 and 149, with views of 298, 298, 300, 300 and 302.
                const int width = (bars - 4 + edge) / k;
                TempFile movie(StripeMovie(1, width, 30), "edge.vid");
                f.Frame->LoadMovieFile("edge.vid", movie.Path());
                // The command is a toggle, so it is sent only when the view is not in the wanted
                // mode; sending it in every round would flip the size back and forth.
                if (f.Frame->View().IsDoubleSize() != (k == 2))
                    Trigger(*f.Frame, ID_DOUBLE_SIZE);
                const QString what = QString("%1 x %2").arg(width).arg(k);
                QTRY_COMPARE(f.Frame->View().size(), QSize(std::max(width * k + 4, bars), 30 * k + 4));
                QTRY_VERIFY2(everyControlShows().isEmpty(), qPrintable(what + ": " + everyControlShows()));
                // (2, 2) is the first pixel inside the edge. Row 0 of frame 0 has palette index 0,
                // so this also shows that the picture stays at the top left when the view is wider
                // than it.
                QCOMPARE(ViewImage(*f.Frame).pixel(2, 2), RampColour(0));
            }
        }
    }

    // At any picture size every menu title and toolbar button is on the
    // window, none folded behind an extension button; the picture keeps its
    // size and place.
    void SmallMovieKeepsEveryControl()
    {
        CPlayerFixture f;
        f.Show();
        TempFile movie(StripeMovie(1, 100, 80), "small.vid");
        f.Frame->LoadMovieFile("small.vid", movie.Path());
        // Each round ends by toggling the toolbar, so the second runs with it hidden, where only
        // the menu bar is checked, and it is shown again after the loop.
        for (bool toolbarShown : {true, false}) {
            QTRY_COMPARE(f.Frame->View().height(), 84);
            QMenuBar* menu = f.Frame->menuBar();
            for (QAction* top : menu->actions()) {
                const QRect place = menu->actionGeometry(top);
                QVERIFY2(!place.isEmpty() && menu->rect().contains(place), qPrintable(top->text()));
            }
            QToolBar* toolBar = f.Frame->ToolBar();
            if (toolbarShown) {
                for (QAction* action : toolBar->actions()) {
                    if (action->isSeparator())
                        continue;
                    const QWidget* button = toolBar->widgetForAction(action);
                    QVERIFY2(button->isVisible() && toolBar->rect().contains(button->geometry()),
                             qPrintable(action->toolTip()));
                }
                const auto* extension = toolBar->findChild<QToolButton*>("qt_toolbar_ext_button");
                QVERIFY(extension == nullptr || !extension->isVisible());
            }
            Trigger(*f.Frame, ID_VIEW_TOOLBAR);
        }
        const QImage picture = ViewImage(*f.Frame);
        QCOMPARE(picture.pixel(2, 2), RampColour(0));
        // The last picture pixel: 2 + 99 across and 2 + 79 down. Row 79 is drawn with index 79 %
        // 64 = 15, and RampColour wraps its argument the same way, giving (60, 192, 28).
        QCOMPARE(picture.pixel(101, 81), RampColour(79));
        // The picture ends at column 101, so column 103 must not carry on the row's colour: the
        // extra width is not filled by stretching.
        QVERIFY(picture.pixel(103, 2) != RampColour(0));

        // A picture wide enough keeps the window at its own size.
        TempFile wide(StripeMovie(1, 320, 80), "wide.vid");
        f.Frame->LoadMovieFile("wide.vid", wide.Path());
        QTRY_COMPARE(f.Frame->View().size(), QSize(324, 84));
    }

    // What a screen reader announces and does: buttons by their tips, menu
    // items without their accelerators' texts, and each button's action is
    // its command, exactly once, as a click is.
    // A screen reader or test driver that presses a button twice in a row
    // gets the command twice, as two clicks do.
    void EachScreenReaderPressIsOneCommand()
    {
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", QUENLO_SOURCE_DIR "/samples/demo.vid");
        const auto press = [&](uint16_t id) {
            QAccessibleInterface* button =
                QAccessible::queryAccessibleInterface(f.Frame->ToolBar()->widgetForAction(f.Frame->CommandAction(id)));
            // Performs the first action that the button offers, by whatever name, as a client
            // without knowledge of the button would.
            button->actionInterface()->doAction(button->actionInterface()->actionNames().value(0));
        };
        press(ID_ADVANCE);
        press(ID_ADVANCE);
        QTRY_VERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 3 / "));
        // Two presses lead from frame 1 to 3. The pause gives an action that ran late or twice
        // time to move the title on, which the first match alone would miss.
        QTest::qWait(300);
        QVERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 3 / "));
        press(ID_MOVE_BACK);
        press(ID_MOVE_BACK);
        press(ID_MOVE_BACK);
        // Three presses back from frame 3 go to 2, then 1, then round to the last frame, 240.
        QTRY_VERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 240 / "));
        QTest::qWait(300);
        QVERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 240 / "));
    }

    void ScreenReaderNamesAndActions()
    {
        CPlayerFixture f;
        f.Show();
        QStringList names;
        for (QAction* action : f.Frame->ToolBar()->actions()) {
            if (!action->isSeparator())
                names << QAccessible::queryAccessibleInterface(f.Frame->ToolBar()->widgetForAction(action))
                             ->text(QAccessible::Name);
        }
        // The names are the tooltips that ToolbarLines reads, in the same order; separators have
        // no button name to announce.
        QCOMPARE(names, QStringList({"Open", "Move back", "Advance", "Play", "Copy", "About"}));
        QStringList items;
        for (QAction* top : f.Frame->menuBar()->actions()) {
            QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(top->menu());
            for (int i = 0; i < popup->childCount(); ++i)
                items << popup->child(i)->text(QAccessible::Name);
        }
        QVERIFY(items.contains("Open..."));
        QVERIFY(items.contains("Copy"));
        QVERIFY(items.contains("About Quenlo..."));
        for (const QString& item : items)
            QVERIFY2(!item.contains('\t'), qPrintable(item));

        // A movie that plays long enough to be paused.
        f.Frame->LoadMovieFile("demo.vid", QUENLO_SOURCE_DIR "/samples/demo.vid");
        // Returns the button's interface so that its state can be read afterwards, or null when it
        // does not offer exactly one action, which fails the QVERIFY around the call.
        const auto act = [&](uint16_t id) {
            QAccessibleInterface* button =
                QAccessible::queryAccessibleInterface(f.Frame->ToolBar()->widgetForAction(f.Frame->CommandAction(id)));
            // One action: a screen reader has nothing else to choose.
            const QStringList actions = button->actionInterface()->actionNames();
            if (actions.size() != 1)
                return static_cast<QAccessibleInterface*>(nullptr);
            button->actionInterface()->doAction(actions.first());
            return button;
        };
        QVERIFY(act(ID_ADVANCE));
        QTRY_VERIFY(f.Frame->windowTitle().startsWith("Quenlo - demo.vid - 2 / "));
        QAccessibleInterface* play = act(ID_PLAY);
        QVERIFY(play);
        QTRY_VERIFY(f.Frame->IsPlaying());
        QVERIFY(play->state().checked);
        // Checked, its action is a toggle: it pauses, as a click does.
        QCOMPARE(play->actionInterface()->actionNames(), QStringList({QAccessibleActionInterface::toggleAction()}));
        QVERIFY(act(ID_PLAY));
        QTRY_VERIFY(!f.Frame->IsPlaying());
        // state() is asked again on the interface kept from the first press, so it must report the
        // button as it is now and not as it was then.
        QVERIFY(!play->state().checked);
        QVERIFY(f.Frame->CommandAction(ID_ADVANCE)->isEnabled());
        QVERIFY(act(ID_PLAY));
        QTRY_VERIFY(f.Frame->IsPlaying());

        // A menu item's action runs its command once too, check marks included.
        QAccessibleInterface* view = QAccessible::queryAccessibleInterface(f.Frame->PopupOf(ID_DOUBLE_SIZE));
        QAccessibleInterface* doubleSize = nullptr;
        for (int i = 0; i < view->childCount(); ++i) {
            if (view->child(i)->text(QAccessible::Name) == "Double Size")
                doubleSize = view->child(i);
        }
        QVERIFY(doubleSize != nullptr);
        // Two presses: the first must double the view and the second undo it. Checking the view
        // and the check mark together shows that they do not drift apart.
        for (bool doubled : {true, false}) {
            doubleSize->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QCOMPARE(f.Frame->View().IsDoubleSize(), doubled);
            QCOMPARE(f.Frame->IsChecked(ID_DOUBLE_SIZE), doubled);
        }
    }

    void TitleFollowsTheFrame()
    {
        CPlayerFixture f;
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
        TempFile movie(StripeMovie(3, 8, 8), "intro.vid");
        f.Frame->LoadMovieFile("intro.vid", movie.Path());
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - intro.vid - 1 / 3"));
        Trigger(*f.Frame, ID_ADVANCE);
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - intro.vid - 2 / 3"));
        Trigger(*f.Frame, ID_MOVE_BACK);
        Trigger(*f.Frame, ID_MOVE_BACK);
        // Two steps back from frame 2 go to 1 and then round to 3, the last one.
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - intro.vid - 3 / 3"));
        f.Frame->LoadMovieFile("missing.vid", movie.Path() + ".gone");
        // A load that fails must not leave the former movie's name or frame count in the title.
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
    }

    // 65536 frames store 0 as the header's count, which is their number
    // modulo 65536: the player counts the frames the file holds.
    void TitleCountsEveryFrameTheFileHolds()
    {
        CPlayerFixture f;
        VidBytes v = VidBytes::Header(0, 2, 2);
        // The counter is 32 bits wide because a 16-bit one would wrap to 0 before reaching 65536
        // and the loop would never end.
        for (uint32_t i = 0; i < 65536; ++i)
            v.Frame(1, 1, {0});
        TempFile movie(v.Bytes, "long.vid");
        f.Frame->LoadMovieFile("long.vid", movie.Path());
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - long.vid - 1 / 65536"));
        // One step back from the first frame reaches the last, so the whole count is used for
        // moving too and not just shown; Advance then wraps from 65536 to 1.
        Trigger(*f.Frame, ID_MOVE_BACK);
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - long.vid - 65536 / 65536"));
        Trigger(*f.Frame, ID_ADVANCE);
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - long.vid - 1 / 65536"));
    }

    void CloseIsRefusedWhileExporting()
    {
        CPlayerFixture f;
        f.Show();
        CExportDlgTestAccess::SetExporting(f.Frame->ExportDialog(), true);
        // close() returns false when the window refuses. This attempt and the Exit command below
        // are two separate ways out, and each must raise its own warning, hence two boxes.
        QVERIFY(!f.Frame->close());
        Trigger(*f.Frame, ID_APP_EXIT);
        QTRY_COMPARE(f.Ui.Boxes.size(), size_t(2));
        for (const MessageBoxRequest& box : f.Ui.Boxes) {
            QCOMPARE(box.Text, std::string("Can't exit whilst export is in progress!"));
            QCOMPARE(box.Caption, std::string("Export In Progress"));
            QVERIFY(box.Icon == MessageBoxIcon::Warning);
            QCOMPARE(box.Owner, f.Frame.get());
        }
        QVERIFY(f.Frame->isVisible());

        // Once the flag is cleared the same command has to work, and the box count must stay at 2:
        // no warning without an export.
        CExportDlgTestAccess::SetExporting(f.Frame->ExportDialog(), false);
        Trigger(*f.Frame, ID_APP_EXIT);
        QTRY_VERIFY(!f.Frame->isVisible());
        QCOMPARE(f.Ui.Boxes.size(), size_t(2));
    }
};

// Makes the QApplication that the widgets need and then runs the tests. The moc file is included
// below because a Q_OBJECT class defined in a .cpp file has its generated code compiled along with
// it.
QTEST_MAIN(FrameTest)
#include "frame_test.moc"
