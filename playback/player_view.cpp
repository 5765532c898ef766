/*
 * Holds an indexed picture of up to 256 colours in m_surface and paints it on request. Palettes,
 * pixel writes and whole frames pass straight to the surface with no call to update(), while the
 * setters for size, negative and full screen do ask for a repaint. A paint takes its target from
 * PictureRect, draws the surround, builds a colour table and hands the wrapped pixels to
 * DrawPicture, which picks the scaling in device pixels. The pointer timer and mouse tracking
 * serve full screen alone.
 */
#include "playback/player_view.h"

#include <algorithm>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <qdrawutil.h>

CPlayerView::CPlayerView() : m_surface(320, 200)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // A place for the keyboard beside the toolbar and the seek bar, where
    // the player's own keys apply; a screen reader finds it by its name.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Picture"));
    m_pointerTimer = new QTimer(this);
    // Single shot, so each start() begins the wait anew and the pointer vanishes only after an
    // unbroken pause.
    m_pointerTimer->setSingleShot(true);
    m_pointerTimer->setInterval(kPointerHideMs);
    connect(m_pointerTimer, &QTimer::timeout, this, [this] { setCursor(Qt::BlankCursor); });
}

CPlayerView::~CPlayerView() = default;

void CPlayerView::CreateViewWindow(QWidget* parent)
{
    setParent(parent);
    // Asked after setParent, because a child widget's screen is that of the window it sits in.
    m_paletteDevice = TestPaletteDevice();
    // setParent leaves a widget hidden, so it has to be shown explicitly.
    show();
}

void CPlayerView::SetDoubleSize(bool on)
{
    m_doubleSize = on;
    update();
}

void CPlayerView::SetShownSize(QSize size)
{
    m_shownSize = size;
    update();
}

void CPlayerView::SetFullScreen(bool on)
{
    m_fullScreen = on;
    // Without tracking, Qt reports moves only while a button is held, and plain motion could not
    // bring the pointer back.
    setMouseTracking(on);
    if (on) {
        m_pointerTimer->start();
    } else {
        // A timeout still pending would blank the pointer over the window after full screen has
        // ended.
        m_pointerTimer->stop();
        unsetCursor();
    }
    update();
}

QRect CPlayerView::PictureRect() const
{
    if (!m_fullScreen)
        return QRect(QPoint(kEdge, kEdge), m_shownSize);
    // Both sides are divisors below, so an empty surface counts as 1 x 1.
    const int width = std::max<int>(m_surface.Width(), 1);
    const int height = std::max<int>(m_surface.Height(), 1);
    QSize size;
    // For example, 320 x 200 in a 1920 x 1080 view gives min(6, 5) = 5, so 1600 x 1000 placed at
    // (160, 40).
    if (const int whole = std::min(this->width() / width, this->height() / height); whole >= 1) {
        size = QSize(width * whole, height * whole);
    } else {
        size = QSize(width, height).scaled(this->size(), Qt::KeepAspectRatio);
        // Keeping the aspect can round a side down to nothing: 2000 x 1 in a view 1000 wide would
        // get height 0.
        size = size.expandedTo(QSize(1, 1));
    }
    return QRect(QPoint((this->width() - size.width()) / 2, (this->height() - size.height()) / 2), size);
}

void CPlayerView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit DoubleClicked();
}

void CPlayerView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_fullScreen) {
        unsetCursor();
        m_pointerTimer->start();
    }
    QWidget::mouseMoveEvent(event);
}

void CPlayerView::SetNegative(bool on)
{
    m_negative = on;
    update();
}

void CPlayerView::RecheckPaletteDevice() { m_paletteDevice = TestPaletteDevice(); }

void CPlayerView::SetPalette(const CVidPaletteBlock* palette)
{
    m_surface.SetPalette(palette);
    // Built from the surface's colours, so the surface must have taken the new palette first.
    m_palette = m_surface.CreateLogicalPalette();
}

void CPlayerView::SetPixel(uint16_t x, uint16_t y, uint8_t value) { m_surface.SetPixel(x, y, value); }

void CPlayerView::CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source)
{
    m_surface.CopyRun(x, y, count, source);
}

void CPlayerView::FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value)
{
    m_surface.FillRun(x, y, count, value);
}

void CPlayerView::TakeFrame(const CVidFrameBlock& block) { m_surface.TakeFrame(block); }

void CPlayerView::SetPictureSize(uint16_t width, uint16_t height) { m_surface.Create(width, height); }

bool CPlayerView::TestPaletteDevice() const
{
    const QScreen* display = screen();
    return display != nullptr && display->depth() <= 8;
}

std::vector<uint8_t> CPlayerView::CopyPicture() const { return m_surface.CopyOutDib(); }

void CPlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect target = PictureRect();
    if (m_fullScreen) {
        painter.setClipRegion(QRegion(rect()).subtracted(QRegion(target)));
        painter.fillRect(rect(), Qt::black);
        // The clip shuts out the target, so it must be lifted before the picture is drawn there.
        painter.setClipping(false);
    } else {
        qDrawWinPanel(&painter, rect(), palette(), true);
    }

    const int width = m_surface.Width();
    const int height = m_surface.Height();
    // Returning here also protects DrawPicture, which divides by the image's width and height.
    if (m_surface.Bits() == nullptr || width == 0 || height == 0) {
        // No picture yet (or none could be had): a black area, inverted too.
        painter.fillRect(target, m_negative ? Qt::white : Qt::black);
        return;
    }

    // The image wraps the surface's pixels; only the colour table is made here.
    QList<QRgb> colours(256);
    // The logical palette stays empty until the first SetPalette, so a palette display falls back
    // on the surface's colour table until then.
    const bool throughPalette = m_paletteDevice && m_palette.has_value();
    for (int i = 0; i < 256; ++i) {
        int red, green, blue;
        if (throughPalette) {
            const PALETTEENTRY& e = m_palette->palPalEntry[i];
            red = e.peRed, green = e.peGreen, blue = e.peBlue;
        } else {
            const RGBQUAD& c = m_surface.ColorTable()[i];
            red = c.rgbRed, green = c.rgbGreen, blue = c.rgbBlue;
        }
        colours[i] = m_negative ? qRgb(255 - red, 255 - green, 255 - blue) : qRgb(red, green, blue);
    }
    // The stride is given because QImage would otherwise assume rows padded to 4 bytes.
    QImage image(m_surface.Bits(), width, height, int(m_surface.Stride()), QImage::Format_Indexed8);
    image.setColorTable(colours);
    DrawPicture(painter, target, image);
}

void CPlayerView::DrawPicture(QPainter& painter, const QRect& target, const QImage& image) const
{
    const qreal ratio = devicePixelRatioF();
    const int deviceWidth = qRound(target.width() * ratio);
    const int deviceHeight = qRound(target.height() * ratio);
    const int width = image.width();
    const int height = image.height();
    const int whole = std::min(deviceWidth / width, deviceHeight / height);
    // Compared in device pixels, since a fractional ratio spoils an exact fit: 320 x 200 shown at
    // its own size with ratio 1.5 covers 480 x 300, where whole is 1 but the sizes differ.
    if (whole >= 1 && deviceWidth == width * whole && deviceHeight == height * whole) {
        // Every pixel becomes a square of whole x whole device pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, image);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // With ratio 1.25 and a 640 x 400 target, 320 x 200 is first doubled to 640 x 400, then
    // smoothed up to 800 x 500 device pixels.
    if (whole >= 1) {
        // Sharp-bilinear: squares up to the largest whole multiple, then the
        // small rest smoothly, so that no column comes out wider than another.
        painter.drawImage(
            target,
            whole == 1 ? image
                       : image.scaled(width * whole, height * whole, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        return;
    }
    // Reduced: smoothly, from at most twice the size shown, so that a huge
    // picture is never copied whole in 32 bits.
    const QImage source = width > 2 * deviceWidth || height > 2 * deviceHeight
        ? image.scaled(std::min(width, 2 * deviceWidth), std::min(height, 2 * deviceHeight), Qt::IgnoreAspectRatio,
                       Qt::FastTransformation)
        : image;
    // Smoothing blends neighbours into colours the 256-entry table need not contain, hence the
    // 32-bit format.
    QImage smaller = source.convertToFormat(QImage::Format_RGB32)
                         .scaled(deviceWidth, deviceHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Marks the image as already in device pixels; otherwise it would be drawn larger than the
    // target by the ratio.
    smaller.setDevicePixelRatio(ratio);
    painter.drawImage(target.topLeft(), smaller);
}
