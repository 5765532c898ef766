#include "app/seek_bar.h"

#include <algorithm>
#include <limits>

#include <QProxyStyle>

namespace {

// The left button sets the value where it is pressed, and the handle follows
// the mouse from there.
class CJumpingSliderStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

int ClampedMs(uint64_t ms) { return int(std::min<uint64_t>(ms, uint64_t(std::numeric_limits<int>::max()))); }

}  // namespace

CSeekBar::CSeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    auto* style = new CJumpingSliderStyle;
    style->setParent(this);
    setStyle(style);
    setObjectName(QStringLiteral("seek"));
    setAccessibleName(QStringLiteral("Position"));
    setMinimumWidth(80);
    setFocusPolicy(Qt::TabFocus);
    setRange(0, 0);
    // Keys a slider takes move it by a second, a page by 30 s.
    setSingleStep(1000);
    setPageStep(30000);
    connect(this, &QSlider::valueChanged, this, [this](int value) {
        if (!m_showing)
            emit Moved(uint64_t(std::max(value, 0)));
    });
    // Let go, the handle goes to the start of the frame it shows.
    connect(this, &QSlider::sliderReleased, this, [this] { emit Moved(uint64_t(std::max(value(), 0))); });
}

void CSeekBar::ShowPosition(uint64_t ms, uint64_t lengthMs)
{
    m_showing = true;
    setMaximum(ClampedMs(lengthMs));
    if (!isSliderDown())
        setValue(ClampedMs(ms));
    m_showing = false;
}
