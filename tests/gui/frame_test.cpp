// The main window: menus, toolbar, status bar, accelerators, sizes, title.
#include "tests/gui/gui_support.h"

class FrameTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_module.Init(); }

    void StartsEmptyAndLoadsAMovie()
    {
        CPlayerFixture f;
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo"));
        TempFile movie(StripeMovie(3, 40, 30), "clip.vid");
        f.Frame->LoadMovieFile("clip.vid", movie.Path());
        QVERIFY(f.Ui.Boxes.empty());
        QCOMPARE(f.Frame->windowTitle(), QString("Quenlo - clip.vid - 1 / 3"));
        const QImage image = ViewImage(*f.Frame);
        QCOMPARE(image.pixel(2, 2), RampColour(0));
        QCOMPARE(image.pixel(2 + 39, 2 + 29), RampColour(29));
    }
};

QTEST_MAIN(FrameTest)
#include "frame_test.moc"
