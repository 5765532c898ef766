// The window at a scale factor of 1.5 (the offscreen screen scaled as
// QT_SCALE_FACTOR scales a desktop): its size times the factor, and a picture
// whose every column weighs the same, which pixels doubled every other column
// would not give.
#include <QAction>

#include "tests/gui/gui_support.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 4;

// Frame k: black with one white column at x = k.
std::vector<uint8_t> ColumnMovie()
{
    VidBytes v = VidBytes::Header(kWidth, kWidth, kHeight);
    v.PaletteOf([](int i) { return i == 1 ? std::tuple(63, 63, 63) : std::tuple(0, 0, 0); });
    for (int k = 0; k < kWidth; ++k) {
        v.U8(3).U16(1);
        for (int y = 0; y < kHeight; ++y) {
            if (k > 0)
                v.U8(uint8_t(0x80 + k)).U8(0);
            v.U8(0x81).U8(1);
            if (k + 1 < kWidth)
                v.U8(uint8_t(0x80 + kWidth - k - 1)).U8(0);
        }
    }
    return v.Bytes;
}

}  // namespace

class ScaleTest : public QObject
{
    Q_OBJECT

private slots:
    void EvenAtOneAndAHalf()
    {
        CPlayerFixture f;
        f.Show();
        QCOMPARE(f.Frame->devicePixelRatioF(), 1.5);
        TempFile movie(ColumnMovie(), "columns.vid");
        f.Frame->LoadMovieFile("columns.vid", movie.Path());
        QCOMPARE(f.Frame->View().ShownSize(), QSize(kWidth, kHeight));
        // The window's own size is in logical pixels: times 1.5 on the screen.
        QCOMPARE(f.Frame->windowHandle()->devicePixelRatio(), 1.5);
        // The light of each white column, summed over a device row through
        // the middle of the picture: the same for every column.
        std::vector<int> light;
        for (int k = 0; k < kWidth; ++k) {
            const QImage shown = const_cast<CPlayerView&>(f.Frame->View()).grab().toImage();
            const int y = qRound((CPlayerView::kEdge + kHeight / 2.0) * 1.5);
            int sum = 0;
            for (int x = qRound(CPlayerView::kEdge * 1.5); x < qRound((CPlayerView::kEdge + kWidth) * 1.5); ++x)
                sum += qGray(shown.pixel(x, y));
            light.push_back(sum);
            f.Frame->CommandAction(ID_ADVANCE)->trigger();
        }
        const auto [least, most] = std::minmax_element(light.begin() + 1, light.end() - 1);
        QVERIFY2(*most - *least <= *most / 8,
                 qPrintable(QString("light per column from %1 to %2").arg(*least).arg(*most)));
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    g_module.Init();
    ScaleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "scale_test.moc"
