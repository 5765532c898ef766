// The Video Compression dialog: the registry's compressors, the quality
// slider seeded from the options and grayed where quality does not apply,
// OK, Cancel and the close box; and it blocks no other window.
#include <cstring>
#include <functional>

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/avifile/compressors.h"
#include "platform/ui/compression_dialog.h"
#include "tests/gui/gui_support.h"

namespace {

constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');

// The other fields stay zero, so a test can tell that fccType was filled in by the dialog.
AVICOMPRESSOPTIONS Seed(FOURCC handler, uint32_t quality)
{
    AVICOMPRESSOPTIONS options {};
    options.fccHandler = handler;
    options.dwQuality = quality;
    return options;
}

QDialog* OpenCompressionDialog()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == "Video Compression")
            return dialog;
    }
    return nullptr;
}

// Shows the real dialog; `user` acts on it once it is open.
bool Show(AVICOMPRESSOPTIONS& options, std::function<void(QDialog&)> user)
{
    QTimer::singleShot(0, [user] {
        QDialog* dialog = OpenCompressionDialog();
        QVERIFY(dialog != nullptr);
        user(*dialog);
    });
    return ShowCompressionDialog(options);
}

QPushButton* StandardButton(QDialog& dialog, QDialogButtonBox::StandardButton which)
{
    return dialog.findChild<QDialogButtonBox*>()->button(which);
}

// Whether a click from the window system reaches `button` in its own window.
bool ClickReaches(QPushButton& button)
{
    int clicks = 0;
    const QMetaObject::Connection counting = QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    const QPoint centre = button.mapTo(button.window(), button.rect().center());
    // Sent to the native window, not to the widget: this way the click passes Qt's check for modal
    // windows, which a click handed directly to the button would bypass. The position is therefore
    // in window coordinates.
    QTest::mouseClick(button.window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
    QObject::disconnect(counting);
    return clicks == 1;
}

}  // namespace

class ExportCompressionTest : public QObject
{
    Q_OBJECT

private slots:
    // Opens on Motion JPEG at 4321, visits entry 0 to see the slider grayed, then takes entry 1 at
    // 6000 and presses OK. The values seen are kept in locals, as the dialog is gone when most of
    // them are compared.
    void ListSliderAndOk()
    {
        AVICOMPRESSOPTIONS options = Seed(kMjpg, 4321);
        QStringList names;
        int seededIndex = -1, seededQuality = -1;
        bool seededEnabled = false, dibEnabled = true;
        const bool ok = Show(options, [&](QDialog& dialog) {
            auto* list = dialog.findChild<QComboBox*>();
            auto* slider = dialog.findChild<QSlider*>();
            for (int i = 0; i < list->count(); ++i)
                names << list->itemText(i);
            seededIndex = list->currentIndex();
            seededQuality = slider->value();
            seededEnabled = slider->isEnabled();
            QCOMPARE(slider->minimum(), 0);
            QCOMPARE(slider->maximum(), 10000);
            list->setCurrentIndex(0);
            dibEnabled = slider->isEnabled();
            list->setCurrentIndex(1);
            slider->setValue(6000);
            StandardButton(dialog, QDialogButtonBox::Ok)->click();
        });
        QStringList registry;
        for (const AviCompressorInfo& info : AviCompressors())
            registry << info.Name;
        // Compares names and order, since the dialog's index is used below to look up the
        // registry's name.
        QCOMPARE(names, registry);
        QCOMPARE(registry.value(seededIndex), QString("Motion JPEG"));
        QCOMPARE(seededQuality, 4321);
        QVERIFY(seededEnabled);
        QVERIFY(!dibEnabled);  // uncompressed frames take no quality
        QVERIFY(ok);
        // Seed left this at zero, so the dialog must have set it.
        QCOMPARE(options.fccType, ICTYPE_VIDEO);
        QCOMPARE(options.fccHandler, kMjpg);
        QCOMPARE(options.dwQuality, 6000u);
    }

    // No compressor has handler 0, so the list falls back to its first entry. OK then stores that
    // entry's handler, while the quality of 10000 passes through although the slider is disabled.
    void UnknownCompressorSeedsTheFirst()
    {
        AVICOMPRESSOPTIONS options = Seed(0, 10000);
        QString seeded;
        bool sliderEnabled = true;
        const bool ok = Show(options, [&](QDialog& dialog) {
            seeded = dialog.findChild<QComboBox*>()->currentText();
            sliderEnabled = dialog.findChild<QSlider*>()->isEnabled();
            StandardButton(dialog, QDialogButtonBox::Ok)->click();
        });
        QVERIFY(ok);
        QCOMPARE(seeded, QString(AviCompressors()[0].Name));
        QVERIFY(!sliderEnabled);
        QCOMPARE(options.fccHandler, AviCompressors()[0].Handler);
        QCOMPARE(options.dwQuality, 10000u);
    }

    // Supplies the rows: the function below runs once for each way of leaving.
    void CancelEscAndCloseBoxChangeNothing_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Cancel") << 0;
        QTest::newRow("Esc") << 1;
        QTest::newRow("close box") << 2;
    }

    void CancelEscAndCloseBoxChangeNothing()
    {
        QFETCH(int, way);
        AVICOMPRESSOPTIONS options = Seed(kMjpg, 2500);
        const AVICOMPRESSOPTIONS before = options;
        const bool ok = Show(options, [way](QDialog& dialog) {
            // Moves the slider first, so that there is a change to throw away: 2500 must survive
            // although 9000 was on screen.
            dialog.findChild<QSlider*>()->setValue(9000);
            if (way == 0)
                StandardButton(dialog, QDialogButtonBox::Cancel)->click();
            else if (way == 1)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
        });
        QVERIFY(!ok);
        // Compares the whole struct, so a write to any field would show, not just one to the
        // quality.
        QCOMPARE(std::memcmp(&options, &before, sizeof options), 0);
    }

    // First proves with an ordinary modal dialog that ClickReaches can fail, then expects the same
    // click to get through beside the compression dialog. Without the first half, a click that is
    // never blocked would prove nothing.
    void OtherWindowsStayUsable()
    {
        // A window with a button, as the main window or the export dialog.
        QWidget other;
        auto* button = new QPushButton("Press", &other);
        auto* layout = new QVBoxLayout(&other);
        layout->addWidget(button);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));

        // What a modal dialog would do to it, to show that the click can be blocked.
        bool reachesPastModal = true;
        // The outer timer fires inside exec()'s event loop, and the inner one a turn later, when
        // the modal dialog is up. Closing it lets exec() return.
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                reachesPastModal = ClickReaches(*button);
                QApplication::activeModalWidget()->close();
            });
        });
        QDialog modal;
        modal.exec();
        QVERIFY(!reachesPastModal);

        AVICOMPRESSOPTIONS options = Seed(kMjpg, 10000);
        // These too start at values that fail the checks below if the callback does not run.
        bool reaches = false, hasOwner = true;
        QWidget* modalWidget = &other;
        Show(options, [&](QDialog& dialog) {
            // An owner can be set as the widget's parent or just on the native window, so both are
            // looked at.
            hasOwner = dialog.parentWidget() != nullptr || dialog.windowHandle()->transientParent() != nullptr;
            modalWidget = QApplication::activeModalWidget();
            reaches = ClickReaches(*button);
            dialog.close();
        });
        QVERIFY(!hasOwner);
        QVERIFY(modalWidget == nullptr);
        QVERIFY(reaches);
    }
};

QTEST_MAIN(ExportCompressionTest)
#include "export_compression_test.moc"
