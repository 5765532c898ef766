// Moving through a movie and its folder as people do today: the seek bar
// (mouse, keys, a screen reader setting its value), the jumps, and the next
// and previous movie.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QLabel>
#include <QStatusBar>

#include "app/seek_bar.h"
#include "playback/picture_surface.h"
#include "res/resource.h"
#include "tests/gui/gui_support.h"
#include "tests/support/playback_support.h"
#include "vid/decode.h"

namespace {

constexpr const char* kDemo = QUENLO_SOURCE_DIR "/samples/demo.vid";

CSeekBar* SeekBar(CPlayerFrame& frame) { return frame.StatusBarWindow()->findChild<CSeekBar*>(); }

uint32_t FrameNumber(const CPlayerFrame& frame)
{
    return frame.windowTitle().section(" - ", 2).section(" / ", 0, 0).toUInt();
}

// The frame on screen at `ms`, worked out from the table the slow way.
uint32_t FrameAt(const CVidMovie& movie, uint64_t ms)
{
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    uint32_t at = 0;
    for (uint32_t i = 0; i < frames.Count; ++i) {
        if (MsFromOffset(frames[i].Start) <= ms)
            at = i;
    }
    return at;
}

// The picture of entry `index` as the tool's snapshot makes it: a replay
// from the first frame onto a fresh picture.
std::vector<uint8_t> ReplayedPicture(const CVidMovie& movie, uint32_t index)
{
    CPictureSurface surface(movie.File().Width(), movie.File().Height());
    surface.Create(movie.File().Width(), movie.File().Height());
    for (uint32_t i = 0; i <= index; ++i)
        DecodeEntry(movie.Frames()[i], surface);
    return surface.CopyOutDib();
}

QAccessibleValueInterface* SeekValue(CPlayerFrame& frame)
{
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(SeekBar(frame));
    return bar != nullptr ? bar->valueInterface() : nullptr;
}

}  // namespace

class SeekTest : public QObject
{
    Q_OBJECT

private slots:
    void SeekBarSitsBetweenThePanesAndWaitsForAMovie()
    {
        CPlayerFixture f;
        f.Show();
        CSeekBar* bar = SeekBar(*f.Frame);
        QVERIFY(bar != nullptr);
        QVERIFY(!bar->isEnabled());
        QCOMPARE(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name), QString("Position"));
        QVERIFY(bar->width() >= 80);
        auto* position = f.Frame->StatusBarWindow()->findChild<QLabel*>("position");
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        QVERIFY(bar->isEnabled());
        QCOMPARE(uint64_t(bar->maximum()), f.Frame->LengthMs());
        // Left of the position pane, whose text keeps clear of the window's edge.
        QVERIFY(bar->geometry().right() < position->geometry().left());
        QVERIFY(position->mapTo(f.Frame.get(), position->contentsRect().topRight()).x() <= f.Frame->width() - 5);
        QVERIFY(bar->geometry().right() < f.Frame->width());
    }

    // Set through the accessibility interface, as a screen reader does: the
    // frame on screen at that time, with exactly a replay's picture.
    void ScreenReaderSetsTheTime_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("start") << 0;
        QTest::newRow("inside a frame") << 5050;
        QTest::newRow("the middle") << 12000;
        QTest::newRow("after a later one") << 23001;
        QTest::newRow("past the end") << 1000000;
        QTest::newRow("back to the start") << 1;
    }
    void ScreenReaderSetsTheTime()
    {
        QFETCH(int, ms);
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        // From somewhere else first, so that the seek has to move back too.
        SeekValue(*f.Frame)->setCurrentValue(17777);
        SeekValue(*f.Frame)->setCurrentValue(ms);
        const CVidMovie& movie = f.Frame->Movie();
        const uint32_t expected = FrameAt(movie, uint64_t(ms));
        QCOMPARE(FrameNumber(*f.Frame), movie.Frames()[expected].Number);
        QCOMPARE(SeekValue(*f.Frame)->currentValue().toULongLong(), MsFromOffset(movie.Frames()[expected].Start));
        QCOMPARE(SeekValue(*f.Frame)->maximumValue().toULongLong(), f.Frame->LengthMs());
        QVERIFY(f.Frame->View().CopyPicture() == ReplayedPicture(movie, expected));
    }

    // A click anywhere jumps there (not a page on), and a drag shows each
    // position as the mouse moves, before the button is let go.
    void MouseClicksAndDrags()
    {
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        CSeekBar* bar = SeekBar(*f.Frame);
        const auto fraction = [&] { return double(f.Frame->PositionMs()) / double(f.Frame->LengthMs()); };
        const auto at = [&](double x) { return QPoint(int(bar->width() * x), bar->height() / 2); };
        QTest::mouseClick(bar, Qt::LeftButton, {}, at(0.25));
        QVERIFY2(fraction() > 0.15 && fraction() < 0.35, qPrintable(QString::number(fraction())));
        QTest::mousePress(bar, Qt::LeftButton, {}, at(0.25));
        QTest::mouseMove(bar, at(0.6));
        QVERIFY2(fraction() > 0.5 && fraction() < 0.7, qPrintable(QString::number(fraction())));
        QVERIFY(f.Frame->View().CopyPicture() == ReplayedPicture(f.Frame->Movie(), FrameNumber(*f.Frame) - 1));
        QTest::mouseMove(bar, at(0.1));
        QVERIFY2(fraction() < 0.2, qPrintable(QString::number(fraction())));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, at(0.1));
        QVERIFY(fraction() < 0.2);
        QCOMPARE(uint64_t(bar->value()), f.Frame->PositionMs());
    }

    // While playing, playback goes on from the new place, with its sound.
    void PlayingGoesOnFromTheNewPlace()
    {
        CPlayerFixture f;
        CFakeTimer timer;
        CFakeSound sound;
        uint32_t now = 1000;
        f.Frame->SetPlaybackServices({[&] { return now; }, &timer, &sound});
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        f.Frame->CommandAction(ID_PLAY)->trigger();
        QVERIFY(f.Frame->IsPlaying());
        sound.Take();
        SeekValue(*f.Frame)->setCurrentValue(12000);
        QVERIFY(f.Frame->IsPlaying());
        const CVidMovie& movie = f.Frame->Movie();
        const CMovieFrame& entry = movie.Frames()[FrameAt(movie, 12000)];
        const std::vector<SoundCall> calls = sound.Take();
        QVERIFY(calls.size() >= 3);
        QCOMPARE(calls[0].What, 'S');
        QCOMPARE(calls[1].What, 'P');
        QCOMPARE(calls[1].Data, movie.SoundTrack().Data + entry.Start);
        QCOMPARE(calls[2].What, 'p');
        QVERIFY(timer.Pending);
        QCOMPARE(timer.Delays.back(), uint32_t(MsFromOffset(entry.End - entry.Start)));
        // The next tick shows the frame after it.
        now += 2000;
        QEvent tick(WM_PLAYBACK_TICK);  // sendEvent leaves the event to its sender
        QCoreApplication::sendEvent(f.Frame.get(), &tick);
        QVERIFY(FrameNumber(*f.Frame) > entry.Number);
    }

    // Home, End, Shift+Right/Left (5 s) and Page Down/Up (30 s), clamped to
    // the movie, as the seek bar moves.
    void Jumps_data()
    {
        QTest::addColumn<int>("fromMs");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("toMs");  // -1: the last frame's start
        QTest::newRow("Home") << 9000 << int(Qt::Key_Home) << 0 << 0;
        QTest::newRow("End") << 9000 << int(Qt::Key_End) << 0 << -1;
        QTest::newRow("Shift+Right") << 9000 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << 14000;
        QTest::newRow("Shift+Left") << 9000 << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 4000;
        QTest::newRow("Shift+Left at 3 s") << 3000 << int(Qt::Key_Left) << int(Qt::ShiftModifier) << 0;
        QTest::newRow("Shift+Right near the end") << 21000 << int(Qt::Key_Right) << int(Qt::ShiftModifier) << -1;
        QTest::newRow("Page Down") << 0 << int(Qt::Key_PageDown) << 0 << -1;
        QTest::newRow("Page Up") << 23000 << int(Qt::Key_PageUp) << 0 << 0;
    }
    void Jumps()
    {
        QFETCH(int, fromMs);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, toMs);
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        const CVidMovie& movie = f.Frame->Movie();
        f.Frame->SeekToMs(uint64_t(fromMs));
        const uint64_t from = f.Frame->PositionMs();
        const uint32_t last = movie.Frames().Count - 1;
        const uint32_t expected = toMs < 0 ? last : FrameAt(movie, toMs == 0 ? 0 : from + uint64_t(toMs - fromMs));
        QTest::keyClick(f.Frame->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(FrameNumber(*f.Frame), movie.Frames()[expected].Number);
        QVERIFY(f.Frame->View().CopyPicture() == ReplayedPicture(movie, expected));
    }

    void JumpsWhilePlaying()
    {
        CPlayerFixture f;
        CFakeTimer timer;
        CFakeSound sound;
        uint32_t now = 1000;
        f.Frame->SetPlaybackServices({[&] { return now; }, &timer, &sound});
        f.Show();
        f.Frame->LoadMovieFile("demo.vid", kDemo);
        QTest::keyClick(f.Frame->windowHandle(), Qt::Key_Space);
        QVERIFY(f.Frame->IsPlaying());
        QTest::keyClick(f.Frame->windowHandle(), Qt::Key_PageDown);
        QVERIFY(f.Frame->IsPlaying());
        QCOMPARE(FrameNumber(*f.Frame), f.Frame->Movie().Frames().Count);
        // The last frame's end ends the play, as it does without a jump.
        now += 1000;
        QEvent tick(WM_PLAYBACK_TICK);  // sendEvent leaves the event to its sender
        QCoreApplication::sendEvent(f.Frame.get(), &tick);
        QVERIFY(!f.Frame->IsPlaying());
        QVERIFY(!f.Frame->CommandAction(ID_PLAY)->isChecked());
        // Without a movie the keys do nothing.
        f.Frame->LoadMovieFile("gone.vid", "/nonexistent/gone.vid");
        QTest::keyClick(f.Frame->windowHandle(), Qt::Key_End);
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
    }

    // N and P: the folder's movies in natural order; at either end nothing
    // happens; a playing movie's next one plays.
    void NextAndPreviousMovie()
    {
        const std::vector<uint8_t> movie = StripeMovie(3, 16, 8);
        TempFile a2(movie, "a2.vid");
        const std::filesystem::path folder = std::filesystem::path(a2.Path()).parent_path();
        for (const char* name : {"a10.vid", "B3.VID", "a02b.vid", "notes.txt", ".vid", "a10.vid.bak"})
            std::filesystem::copy_file(a2.Path(), folder / name);
        std::filesystem::create_directory(folder / "a5.vid");  // a folder, not a movie
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("a2.vid", a2.Path());
        QWindow* window = f.Frame->windowHandle();
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(window, Qt::Key_N);
            seen << QString::fromStdString(f.Frame->MovieName());
        }
        QCOMPARE(seen, QStringList({"a02b.vid", "a10.vid", "B3.VID", "B3.VID"}));
        QCOMPARE(f.Ui.Boxes.size(), size_t(0));
        seen.clear();
        for (int i = 0; i < 5; ++i) {
            QTest::keyClick(window, Qt::Key_P);
            seen << QString::fromStdString(f.Frame->MovieName());
        }
        QCOMPARE(seen, QStringList({"a10.vid", "a02b.vid", "a2.vid", "a2.vid", "a2.vid"}));

        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(f.Frame->IsPlaying());
        QTest::keyClick(window, Qt::Key_N);
        QCOMPARE(f.Frame->MovieName(), std::string("a02b.vid"));
        QVERIFY(f.Frame->IsPlaying());
        QCOMPARE(FrameNumber(*f.Frame), 1u);
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_N);
        QVERIFY(!f.Frame->IsPlaying());

        // While an export runs, another movie is refused as Open is.
        CExportDlgTestAccess::SetExporting(f.Frame->ExportDialog(), true);
        QTest::keyClick(window, Qt::Key_P);
        QCOMPARE(f.Frame->MovieName(), std::string("a10.vid"));
        QCOMPARE(f.Ui.Boxes.size(), size_t(1));
        CExportDlgTestAccess::SetExporting(f.Frame->ExportDialog(), false);
    }
};

QTEST_MAIN(SeekTest)
#include "seek_test.moc"
