/*
 * Asks the user for a video compressor and quality and writes the answer into the caller's
 * options. A request first goes to the installed handler; only without one is a dialog built from
 * the options, shown, and waited for in a local event loop. The options are written after that
 * loop ends, and only if the dialog was accepted. The handler and the window to centre on are
 * function-local statics shared by all calls, so both stay in force until they are set again.
 */
#include "platform/ui/compression_dialog.h"

#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include "platform/avifile/compressors.h"

namespace {

constexpr int kTopQuality = 10000;

// Returned by reference so that the setter can assign through it. QPointer turns null when the
// widget is destroyed, so a closed window is never dereferenced here.
QPointer<QWidget>& Centre()
{
    static QPointer<QWidget> centre;
    return centre;
}

CompressionDialogHandler& Handler()
{
    static CompressionDialogHandler handler;
    return handler;
}

class CCompressionDialog : public QDialog
{
public:
    explicit CCompressionDialog(const AVICOMPRESSOPTIONS& options)
    {
        setWindowTitle(QStringLiteral("Video Compression"));
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowCloseButtonHint);

        m_compressors = new QComboBox(this);
        // Items are added in registry order, so a combo index equals a registry index; the seeding
        // below depends on this.
        for (const AviCompressorInfo& info : AviCompressors())
            m_compressors->addItem(QString::fromUtf8(info.Name), QVariant::fromValue(uint32_t(info.Handler)));
        m_quality = new QSlider(Qt::Horizontal, this);
        m_quality->setRange(0, kTopQuality);
        m_quality->setSingleStep(100);
        m_quality->setPageStep(1000);
        m_qualityLabel = new QLabel(QStringLiteral("Compression &Quality:"), this);
        // The form layout makes a buddy only for a label it creates itself next to a widget; this
        // row holds a layout, so Alt+Q needs the buddy set by hand.
        m_qualityLabel->setBuddy(m_quality);
        m_qualityValue = new QLabel(this);
        // Room for five digits keeps the slider from changing width as the value grows from 0 to
        // 10000.
        m_qualityValue->setMinimumWidth(m_qualityValue->fontMetrics().horizontalAdvance(QStringLiteral("00000")));
        m_qualityValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

        auto* qualityRow = new QHBoxLayout;
        qualityRow->addWidget(m_quality, 1);
        qualityRow->addWidget(m_qualityValue);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("&Compressor:"), m_compressors);
        form->addRow(m_qualityLabel, qualityRow);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(buttons);

        connect(m_quality, &QSlider::valueChanged, m_qualityValue, qOverload<int>(&QLabel::setNum));
        connect(m_compressors, &QComboBox::currentIndexChanged, this, [this] { UpdateQualityState(); });
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

        const AviCompressorInfo* seeded = FindAviCompressor(options.fccHandler);
        // The pointer's distance from the start of the registry is the combo index; an unknown
        // handler selects the first entry.
        m_compressors->setCurrentIndex(seeded != nullptr ? int(seeded - AviCompressors().data()) : 0);
        // Above the scale means the compressor's default; the top stands for it.
        m_quality->setValue(options.dwQuality > kTopQuality ? kTopQuality : int(options.dwQuality));
        // Setting a value or index that is already current emits no signal: a seeded quality of 0
        // would leave this label blank, and index 0 would skip the enabling below.
        m_qualityValue->setNum(m_quality->value());
        UpdateQualityState();
        setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
    }

    void Apply(AVICOMPRESSOPTIONS& options) const
    {
        options.fccType = ICTYPE_VIDEO;
        options.fccHandler = m_compressors->currentData().value<uint32_t>();
        options.dwQuality = uint32_t(m_quality->value());
    }

private:
    // The slider is grayed for compressors that take no quality.
    void UpdateQualityState()
    {
        const AviCompressorInfo* info = FindAviCompressor(m_compressors->currentData().value<uint32_t>());
        const bool usesQuality = info != nullptr && info->UsesQuality;
        m_quality->setEnabled(usesQuality);
        m_qualityLabel->setEnabled(usesQuality);
        m_qualityValue->setEnabled(usesQuality);
    }

    QComboBox* m_compressors;
    QSlider* m_quality;
    QLabel* m_qualityLabel;
    QLabel* m_qualityValue;
};

}  // namespace

bool ShowCompressionDialog(AVICOMPRESSOPTIONS& options)
{
    if (Handler())
        return Handler()(options);

    // No owner and no modality: the caller waits here while every window stays usable.
    CCompressionDialog dialog(options);
    QWidget* over = Centre() ? Centre().data() : QApplication::activeWindow();
    // The fixed size set in the constructor is known before showing: a 320 by 120 dialog over
    // centre (500, 400) moves to (340, 340).
    if (over != nullptr)
        dialog.move(over->frameGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    dialog.activateWindow();
    loop.exec(QEventLoop::DialogExec);
    // The result starts out as Rejected, so a loop that ends without the dialog being accepted
    // counts as a cancel.
    if (dialog.result() != QDialog::Accepted)
        return false;
    dialog.Apply(options);
    return true;
}

CompressionDialogHandler SetCompressionDialogHandler(CompressionDialogHandler handler)
{
    return std::exchange(Handler(), std::move(handler));
}

void SetCompressionDialogCentre(QWidget* window) { Centre() = window; }

void InstallCompressionDialog()
{
    SetAviSaveOptionsDialog(
        [](void*, PAVISTREAM, AVICOMPRESSOPTIONS& options) { return ShowCompressionDialog(options); });
}
