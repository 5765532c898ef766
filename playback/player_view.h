#pragma once
// The view: the child window of the main frame that shows the current
// picture. It owns the picture surface and is the pixel sink that playback
// and file opening decode frames into. It paints the picture at its own size
// or doubled, normally or as a negative, inside a 2-pixel sunken edge.
#include <cstdint>
#include <optional>
#include <vector>

#include <QWidget>

class QTimer;

#include "platform/dib.h"
#include "playback/picture_surface.h"
#include "vid/pixel_sink.h"

class CPlayerView : public QWidget, public IPixelSink
{
    Q_OBJECT

public:
    // The sunken edge around the picture, in pixels on each side.
    static constexpr int kEdge = 2;

    CPlayerView();
    ~CPlayerView() override;

    // Makes the view a child window of `parent` and asks the display about
    // its palette.
    void CreateViewWindow(QWidget* parent);

    // The palette goes to the surface and becomes the view's own palette;
    // pixel writes go straight to the surface.
    void SetPalette(const CVidPaletteBlock* palette) override;
    void SetPixel(uint16_t x, uint16_t y, uint8_t value) override;
    void CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source) override;
    void FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value) override;
    void TakeFrame(const CVidFrameBlock& block) override;

    // A new, blank picture of this size; the caller repaints.
    void SetPictureSize(uint16_t width, uint16_t height);
    // Paints at twice the picture's size; the frame sizes the window to it.
    void SetDoubleSize(bool on);
    bool IsDoubleSize() const { return m_doubleSize; }
    // The picture's size on the screen in the window: its own size, or
    // doubled, or less where the screen is smaller (the frame decides and
    // sizes the window to it). Reduced pictures are drawn smoothly.
    void SetShownSize(QSize size);
    QSize ShownSize() const { return m_shownSize; }
    // Full screen: the picture centred on black at the largest whole multiple
    // of its size that fits (reduced smoothly, aspect kept, when even its own
    // size does not), no edge, and the mouse pointer hidden once still for
    // kPointerHideMs.
    void SetFullScreen(bool on);
    bool IsFullScreen() const { return m_fullScreen; }
    static constexpr int kPointerHideMs = 2000;
    // Where the picture is drawn in the view now.
    QRect PictureRect() const;
    // Paints with inverted colours.
    void SetNegative(bool on);
    bool IsNegative() const { return m_negative; }
    // Asks the display again whether it works through a hardware palette,
    // as when the window has moved to another screen.
    void RecheckPaletteDevice();
    // The picture as a packed DIB for the clipboard; empty when there is no
    // picture. Neither double size nor negative changes it.
    std::vector<uint8_t> CopyPicture() const;

    const CPictureSurface& Surface() const { return m_surface; }

signals:
    void DoubleClicked();

private:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Draws `image` onto `target` evenly at any device pixel ratio: whole
    // multiples without smoothing, the rest of the way smoothly.
    void DrawPicture(QPainter& painter, const QRect& target, const QImage& image) const;
    // Whether the display works through a hardware palette (8 bits or less).
    bool TestPaletteDevice() const;

    CPictureSurface m_surface;
    bool m_doubleSize = false;
    bool m_negative = false;
    QSize m_shownSize {320, 200};
    bool m_fullScreen = false;
    QTimer* m_pointerTimer = nullptr;
    // Made from the surface's colours at the last SetPalette; palette
    // displays paint through it.
    std::optional<LOGPALETTE> m_palette;
    bool m_paletteDevice = false;
};
