#pragma once
// The seek bar in the status bar: a slider over the movie's time in
// milliseconds. A click anywhere on it jumps to the point clicked; dragging,
// the keys a slider takes and a screen reader setting its value all say
// Moved at once, each position as it comes.
#include <cstdint>

#include <QSlider>

class CSeekBar : public QSlider
{
    Q_OBJECT

public:
    explicit CSeekBar(QWidget* parent);

    // The program's own setting: no Moved. Left alone while the user holds
    // the handle, so that it does not jump back under the mouse.
    void ShowPosition(uint64_t ms, uint64_t lengthMs);

signals:
    void Moved(uint64_t ms);

private:
    bool m_showing = false;
};
