// The view's painting, the clipboard copy and the About box.
#include <QClipboard>
#include <QDialog>
#include <QtEndian>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "platform/ui/dialog_template.h"
#include "tests/gui/gui_support.h"

namespace {

// A 2 x 2 movie: pixel (0, 0) index 1, (1, 0) index 2, row 1 index 3. Entry 1
// is (252, 0, 128), entry 2 (0, 4, 8), entry 3 (40, 80, 120).
std::vector<uint8_t> TwoByTwo()
{
    VidBytes v = VidBytes::Header(1, 2, 2);
    // Palette values in the file run from 0 to 63 and are multiplied by 4: 63 becomes 252 and 32
    // becomes 128. Entries not named here are black.
    v.PaletteOf([](int i) {
        switch (i) {
        case 1:
            return std::tuple<int, int, int>(63, 0, 32);
        case 2:
            return std::tuple<int, int, int>(0, 1, 2);
        case 3:
            return std::tuple<int, int, int>(10, 20, 30);
        }
        return std::tuple<int, int, int>(0, 0, 0);
    });
    // 0x02 copies the two bytes after it, giving row 0 the indices 1 and 2. 0x82 repeats the byte
    // after it twice, so row 1 is all 3.
    return v.Frame(3, 1, {0x02, 1, 2, 0x82, 3}).Bytes;
}

// Indexed by palette entry and already scaled to 8 bits, so these must be kept in step with the
// palette in TwoByTwo.
const QRgb kColours[4] = {qRgb(0, 0, 0), qRgb(252, 0, 128), qRgb(0, 4, 8), qRgb(40, 80, 120)};
const int kIndexAt[2][2] = {{1, 2}, {3, 3}};  // [y][x]

QRgb Inverted(QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); }

// Runs `check` on the modal dialog once it is open, then closes it with `close`.
template <typename Check, typename Close> void WithModal(Check check, Close close)
{
    // Call this before the command that opens the dialog: that command blocks, and the timer fires
    // inside the dialog's own loop. The callables are copied, but whatever they capture by
    // reference must live until the dialog closes.
    QTimer::singleShot(0, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        QVERIFY(modal != nullptr);
        check(static_cast<QDialog*>(modal));
        close(static_cast<QDialog*>(modal));
    });
}

}  // namespace

// ViewImage gives the view with its 2-pixel edge, so the picture's pixel (x, y) is found at (2 +
// x, 2 + y) throughout.
class PictureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_module.Init(); }

    void BlankBeforeTheFirstMovie()
    {
        CPlayerFixture f;
        f.Show();
        QImage image = ViewImage(*f.Frame);
        QCOMPARE(image.size(), QSize(324, 204));
        QCOMPARE(image.pixel(2, 2), qRgb(0, 0, 0));
        // The last pixel of the blank 320 x 200 picture, 2 + 319 and 2 + 199.
        QCOMPARE(image.pixel(321, 201), qRgb(0, 0, 0));
        QVERIFY(image.pixel(1, 1) != qRgb(0, 0, 0) || image.pixel(0, 0) != qRgb(0, 0, 0));  // the edge
        f.Frame->CommandAction(ID_NEGATIVE)->trigger();
        // The negative applies to the blank view too, so black turns white.
        QCOMPARE(ViewImage(*f.Frame).pixel(160, 100), qRgb(255, 255, 255));
        f.Frame->CommandAction(ID_DOUBLE_SIZE)->trigger();
        // The picture doubles but the edge doesn't: 2 * 320 + 4 by 2 * 200 + 4. The new size may
        // arrive with later events, so the test waits for it.
        QTRY_COMPARE(f.Frame->View().size(), QSize(644, 404));
        image = ViewImage(*f.Frame);
        QCOMPARE(image.pixel(2, 2), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(641, 401), qRgb(255, 255, 255));
    }

    void NormalDoubleAndNegative()
    {
        CPlayerFixture f;
        f.Show();
        TempFile movie(TwoByTwo(), "tiny.vid");
        f.Frame->LoadMovieFile("tiny.vid", movie.Path());
        QImage image = ViewImage(*f.Frame);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                QCOMPARE(image.pixel(2 + x, 2 + y), kColours[kIndexAt[y][x]]);

        f.Frame->CommandAction(ID_DOUBLE_SIZE)->trigger();
        QTRY_COMPARE(f.Frame->View().size(), QSize(FittedViewWidth(*f.Frame, 8), 8));
        image = ViewImage(*f.Frame);
        // Each movie pixel fills a block of 2 x 2, so halving the coordinates leads back to its
        // index.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(image.pixel(2 + x, 2 + y), kColours[kIndexAt[y / 2][x / 2]]);

        const std::vector<uint8_t> before = f.Frame->View().CopyPicture();
        f.Frame->CommandAction(ID_NEGATIVE)->trigger();
        image = ViewImage(*f.Frame);
        // Each channel is taken from 255, so (252, 0, 128) becomes (3, 255, 127).
        QCOMPARE(image.pixel(2, 2), qRgb(3, 255, 127));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(image.pixel(2 + x, 2 + y), Inverted(kColours[kIndexAt[y / 2][x / 2]]));
        // Painting only: the picture itself keeps its colours.
        QCOMPARE(f.Frame->View().CopyPicture(), before);
    }

    void CopyPutsTheBmpOnTheClipboard()
    {
        CPlayerFixture f;
        TempFile movie(TwoByTwo(), "tiny.vid");
        f.Frame->LoadMovieFile("tiny.vid", movie.Path());
        // Both display modes are switched on to show that neither reaches the clipboard.
        f.Frame->CommandAction(ID_DOUBLE_SIZE)->trigger();
        f.Frame->CommandAction(ID_NEGATIVE)->trigger();
        // Known contents go in first, so an image left from earlier can't be taken for the result.
        QGuiApplication::clipboard()->setText("before");
        f.Frame->CommandAction(ID_EDIT_COPY)->trigger();

        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data->hasFormat("image/bmp"));
        const QByteArray bmp = data->data("image/bmp");
        // 14 + 40 + 256 * 4 + 2 rows of 4 bytes.
        QCOMPARE(bmp.size(), 14 + 40 + 1024 + 8);
        // BMP numbers are little-endian. The file header holds the file's size at byte 2 and the
        // start of the pixels at byte 10.
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bmp.constData() + at); };
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        QCOMPARE(u32(2), quint32(bmp.size()));
        QCOMPARE(u32(10), quint32(14 + 40 + 1024));
        const std::vector<uint8_t> dib = f.Frame->View().CopyPicture();
        // What follows the 14-byte file header is exactly the bytes CopyPicture returns: info
        // header, palette and rows. Rows are padded to 4 bytes, so the two pixels of row 1 are
        // stored as 3, 3, 0, 0.
        QCOMPARE(bmp.mid(14), QByteArray(reinterpret_cast<const char*>(dib.data()), qsizetype(dib.size())));
        // Rows bottom-up: the first row stored is the picture's last.
        QCOMPARE(QByteArray(bmp.constData() + 14 + 40 + 1024, 8), QByteArray("\x03\x03\0\0\x01\x02\0\0", 8));

        // As an image: the movie's size and colours, neither doubled nor inverted.
        const QImage image = qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(2, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                QCOMPARE(image.pixel(x, y), kColours[kIndexAt[y][x]]);
    }

    void AboutBox()
    {
        CPlayerFixture f;
        f.Show();
        // Away from the screen's edges, so that nothing moves the box.
        f.Frame->move(f.Frame->screen()->availableGeometry().center() - f.Frame->rect().center());
        f.Frame->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), f.Frame.get());
        // A failed check inside the lambda returns from the lambda alone. The flag is set after
        // the last check, so it tells the test that all of them were reached.
        bool checked = false;
        WithModal(
            [&](QDialog* box) {
                QCOMPARE(box->windowTitle(), QString("About"));
                QCOMPARE(box->parentWidget(), f.Frame.get());
                // Centring halves the sizes, so a difference of a pixel or two is allowed.
                QVERIFY((box->geometry().center() - f.Frame->geometry().center()).manhattanLength() <= 2);
                auto* ok = qobject_cast<QPushButton*>(DialogControl(*box, IDOK));
                QVERIFY(ok != nullptr);
                QCOMPARE(ok->text(), QString("OK"));
                QVERIFY(ok->isDefault());
                QStringList texts;
                for (QLabel* label : box->findChildren<QLabel*>()) {
                    // A label without text must be one that shows a picture.
                    if (!label->text().isEmpty())
                        texts << label->text();
                    else
                        QVERIFY(!label->pixmap().isNull());
                }
                QCOMPARE(texts.size(), 2);
                QCOMPARE(texts[0], QString("Quenlo Application v1.1 RC1\nVersion 1.0.2.1"));
                QVERIFY(texts[1].startsWith("Copyright (c) "));
                QCOMPARE(texts[1].count('\n'), 1);
                QCOMPARE(box->findChildren<QGroupBox*>().size(), qsizetype(1));
                // Dialog units: 216 x 63 in the dialog's font.
                const CDialogUnits units(box->font());
                // The size in pixels is worked out from the box's own font, so the check doesn't
                // depend on the font of the machine.
                QCOMPARE(box->size(), units.ToPixels(0, 0, 216, 63).size());
                checked = true;
            },
            [](QDialog* box) { qobject_cast<QPushButton*>(DialogControl(*box, IDOK))->click(); });
        f.Frame->CommandAction(ID_APP_ABOUT)->trigger();
        QVERIFY(checked);

        // Enter ends it with OK; Esc and the close box with Cancel.
        const std::pair<std::function<void(QDialog*)>, int> closers[] = {
            {[](QDialog* box) { QTest::keyClick(box, Qt::Key_Return); }, IDOK},
            {[](QDialog* box) { QTest::keyClick(box, Qt::Key_Escape); }, IDCANCEL},
            {[](QDialog* box) { box->close(); }, IDCANCEL},
        };
        for (const auto& [close, expected] : closers) {
            // Neither IDOK nor IDCANCEL, so a box that never finished can't pass.
            int result = -1;
            // C++17 lambdas can't capture a structured binding by its name alone, so close gets a
            // capture of its own.
            QTimer::singleShot(0, [&, close = close] {
                auto* box = static_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                // Connected before closing, because the signal with the result is sent as the
                // dialog ends.
                connect(box, &QDialog::finished, [&](int r) { result = r; });
                close(box);
            });
            f.Frame->CommandAction(ID_APP_ABOUT)->trigger();
            QCOMPARE(result, expected);
            // The box must be gone before the next round, which finds its own box as the active
            // modal widget.
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
    }

    void AboutBoxStaysOnTheScreen()
    {
        CPlayerFixture f;
        f.Show();
        const QRect area = f.Frame->screen()->availableGeometry();
        // The window's centre 10 pixels from the screen's left and top edges.
        f.Frame->move(area.left() + 10 - f.Frame->frameGeometry().width() / 2,
                      area.top() + 10 - f.Frame->frameGeometry().height() / 2);
        f.Frame->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), f.Frame.get());
        QRect shown;
        WithModal([&](QDialog* box) { shown = box->frameGeometry(); }, [](QDialog* box) { box->accept(); });
        f.Frame->CommandAction(ID_APP_ABOUT)->trigger();
        // An empty rectangle would mean that the box was never looked at.
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.topLeft(), area.topLeft());
    }
};

QTEST_MAIN(PictureTest)
#include "picture_test.moc"
