/*
 * Shows the movie's picture in a widget and passes the decoders' writes on to the surface it
 * holds. Writes and new palettes only change stored state and schedule no repaint; paintEvent
 * later reads whatever the surface then holds. Double size, negative and the palette device test
 * affect painting alone, not the stored pixels.
 */
#include "playback/player_view.h"

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <qdrawutil.h>

CPlayerView::CPlayerView() : m_surface(320, 200)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

CPlayerView::~CPlayerView() = default;

void CPlayerView::CreateViewWindow(QWidget* parent)
{
    setParent(parent);
    m_paletteDevice = TestPaletteDevice();
    show();
}

void CPlayerView::SetDoubleSize(bool on)
{
    m_doubleSize = on;
    update();
}

void CPlayerView::SetNegative(bool on)
{
    m_negative = on;
    update();
}

void CPlayerView::RecheckPaletteDevice()
{
    m_paletteDevice = TestPaletteDevice();
}

void CPlayerView::SetPalette(const CVidPaletteBlock* palette)
{
    m_surface.SetPalette(palette);
    // Made after the surface has been given the new colours, since the logical palette is built
    // from the surface's table.
    m_palette = m_surface.CreateLogicalPalette();
}

void CPlayerView::SetPixel(uint16_t x, uint16_t y, uint8_t value)
{
    m_surface.SetPixel(x, y, value);
}

void CPlayerView::CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source)
{
    m_surface.CopyRun(x, y, count, source);
}

void CPlayerView::FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value)
{
    m_surface.FillRun(x, y, count, value);
}

void CPlayerView::TakeFrame(const CVidFrameBlock& block)
{
    m_surface.TakeFrame(block);
}

void CPlayerView::SetPictureSize(uint16_t width, uint16_t height)
{
    m_surface.Create(width, height);
}

bool CPlayerView::TestPaletteDevice() const
{
    const QScreen* display = screen();
    return display != nullptr && display->depth() <= 8;
}

std::vector<uint8_t> CPlayerView::CopyPicture() const
{
    return m_surface.CopyOutDib();
}

void CPlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), true);

    const int scale = m_doubleSize ? 2 : 1;
    const int width = m_surface.Width();
    const int height = m_surface.Height();
    const QRect target(kEdge, kEdge, width * scale, height * scale);
    if (m_surface.Bits() == nullptr) {
        // No picture yet (or none could be had): a black area, inverted too.
        painter.fillRect(target, m_negative ? Qt::white : Qt::black);
        return;
    }

    // The image wraps the surface's pixels; only the colour table is made here.
    QList<QRgb> colours(256);
    // Before the first SetPalette there is no logical palette, so the surface's own table serves
    // even on a palette display.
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
        // The negative mirrors each channel, 252 becoming 3 and 0 becoming 255; the pixel indexes
        // stay as they are.
        colours[i] = m_negative ? qRgb(255 - red, 255 - green, 255 - blue) : qRgb(red, green, blue);
    }
    // QImage neither copies nor owns these bits, so it must not outlive the surface's picture. The
    // stride is passed because padded rows can be longer than the width.
    QImage image(m_surface.Bits(), width, height, int(m_surface.Stride()), QImage::Format_Indexed8);
    image.setColorTable(colours);
    // Without smoothing, a pixel at double size stays a sharp 2 x 2 block.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image);
}
