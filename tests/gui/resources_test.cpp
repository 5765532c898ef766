// The resource files as other programs read them: bitmap 128 and icon 128.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTest>
#include <QtEndian>

#include "res/resources.h"

namespace {

// A file that cannot be opened comes back as an empty array, so ToolbarBitmap stops at its "BM"
// check before reading any offset.
QByteArray ReadAll(const char* path)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads little-endian on any host; the caller keeps all four bytes inside the array.
quint32 U32(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint32>(b.constData() + at); }

quint16 U16(const QByteArray& b, qsizetype at) { return qFromLittleEndian<quint16>(b.constData() + at); }

// The standard 16 colours, as blue, green, red, 0.
const QRgb kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                       0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A failed QCOMPARE leaves only this function: the test counts as failed, but the caller goes on
// with its next check.
void CheckColourTable(const QByteArray& b, qsizetype at)
{
    for (int i = 0; i < 16; ++i) {
        const quint32 entry = U32(b, at + 4 * i);
        // Blue, green, red read little-endian give 0xRRGGBB, the layout of kVga: bytes 00 00 80 00
        // become 0x800000, entry 1. The mask drops the fourth byte, which is not checked.
        QCOMPARE(entry & 0xFFFFFF, quint32(kVga[i]));
    }
}

}  // namespace

class ResourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void ToolbarBitmap()
    {
        const QByteArray bmp = ReadAll(kToolbarBitmapPath);
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        QCOMPARE(U32(bmp, 2), quint32(bmp.size()));
        // The info header starts at 14, after the file header, and is 40 bytes long, so the colour
        // table begins at 54.
        QCOMPARE(U32(bmp, 14), quint32(40));
        QCOMPARE(U32(bmp, 18), quint32(96));
        QCOMPARE(U32(bmp, 22), quint32(15));
        QCOMPARE(U16(bmp, 28), quint16(4));
        QCOMPARE(U32(bmp, 46), quint32(16));
        CheckColourTable(bmp, 54);

        // Six 16 x 15 pictures on light grey, each drawing something.
        const QImage image(kToolbarBitmapPath);
        QCOMPARE(image.size(), QSize(96, 15));
        QCOMPARE(image.pixel(0, 0), qRgb(192, 192, 192));
        for (int button = 0; button < 6; ++button) {
            int drawn = 0;
            for (int y = 0; y < 15; ++y)
                for (int x = 0; x < 16; ++x)
                    drawn += image.pixel(16 * button + x, y) != qRgb(192, 192, 192);
            QVERIFY2(drawn > 20, qPrintable(QString("button %1").arg(button)));
        }
    }

    void IconIsOpaqueIn32And16()
    {
        const QByteArray ico = ReadAll(kIconPath);
        QCOMPARE(U16(ico, 2), quint16(1));
        QCOMPARE(U16(ico, 4), quint16(2));
        const int sizes[2] = {32, 16};
        for (int i = 0; i < 2; ++i) {
            // A 6-byte header, then 16-byte directory entries: at 6 and 22.
            const qsizetype entry = 6 + 16 * i;
            QCOMPARE(int(quint8(ico[entry])), sizes[i]);
            QCOMPARE(int(quint8(ico[entry + 2])), 16);
            const qsizetype image = U32(ico, entry + 12);
            QCOMPARE(U32(ico, image + 4), quint32(sizes[i]));
            // An icon's stored height counts the colour rows and the mask rows together: 64 for
            // the 32-pixel picture.
            QCOMPARE(U32(ico, image + 8), quint32(2 * sizes[i]));
            QCOMPARE(U16(ico, image + 14), quint16(4));
            CheckColourTable(ico, image + 40);
            // The AND mask after the pixels: all zero, every pixel opaque.
            const qsizetype pixels = image + 40 + 64;
            // Two pixels to a byte: 512 bytes for 32 x 32, 128 for 16 x 16.
            const qsizetype xorBytes = sizes[i] * sizes[i] / 2;
            // Mask rows hold one bit per pixel, padded to 4 bytes, so both sizes use 4 bytes a
            // row.
            const qsizetype maskBytes = 4 * sizes[i];
            QCOMPARE(ico.mid(pixels + xorBytes, maskBytes), QByteArray(maskBytes, '\0'));
            // The mask ends exactly where the directory's byte count says: 40 + 64 + 512 + 128 =
            // 744 for the larger picture.
            QCOMPARE(pixels + xorBytes + maskBytes, image + qsizetype(U32(ico, entry + 8)));
        }
        const QIcon icon(kIconPath);
        QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
        QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
        QCOMPARE(QImage(kLargeIconPath).size(), QSize(256, 256));
    }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
