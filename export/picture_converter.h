#pragma once
// Makes the 24-bit pictures of an uncompressed export on a thread of its
// own, so that the next picture is converted while the driving thread
// writes the last one. Two sections take the pictures in turn: the one
// holding the newest picture stays as it is while the other is converted
// into. Only rows changed since a section's last picture are converted,
// in bands: a driver that has to wait (the thread woke late, or got no
// core) converts the bands not yet begun itself.
//
// One thread drives it: Wait, then change the 8-bit picture, Convert it,
// and use the section Wait gave while the conversion runs.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dib.h"
#include "playback/picture_surface.h"

class CPictureConverter
{
public:
    CPictureConverter() = default;
    CPictureConverter(const CPictureConverter&) = delete;
    CPictureConverter& operator=(const CPictureConverter&) = delete;
    ~CPictureConverter() { Stop(); }

    // Converts into `current`, which holds the picture of the surface as it
    // is now (nobody else may write it meanwhile), and into a second
    // section made like it. False, with nothing started, when that section
    // or the thread can't be had.
    bool Start(CDibSection& current);
    // Lets the conversion under way finish and ends the thread.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // Starts converting `surface` into the section that does not hold the
    // newest picture, which it then holds; `changed` are the rows that
    // changed since the picture converted before. The surface must stay as
    // it is until Wait returns. Waits for a conversion still under way.
    void Convert(const CPictureSurface& surface, CPictureSurface::RowRange changed);
    // Returns once the conversion under way is done, converting its bands
    // not yet begun itself; the section holding the newest picture (null
    // when not running).
    HBITMAP Wait();

private:
    void Work();
    // Converts bands of the conversion under way until none is left to
    // begin; then true when the thread is to end.
    bool ConvertBands();

    CDibSection* m_sections[2] = {nullptr, nullptr};
    std::unique_ptr<CDibSection> m_own;
    // Rows each section lacks of the newest picture, as one range.
    CPictureSurface::RowRange m_behind[2] = {};
    int m_newest = 0;
    // The conversion handed over, guarded by m_lock: rows [m_first, m_end)
    // of m_surface into m_target, m_bandRows rows a band.
    const CPictureSurface* m_surface = nullptr;
    CDibSection* m_target = nullptr;
    uint32_t m_first = 0;
    uint32_t m_end = 0;
    uint32_t m_bandRows = 1;
    uint32_t m_bands = 0;
    uint32_t m_bandsBegun = 0;
    uint32_t m_bandsDone = 0;
    bool m_stopping = false;
    std::mutex m_lock;
    std::condition_variable m_work;      // a conversion was handed over, or stop
    std::condition_variable m_done;      // its last band is done
    std::thread m_thread;
};
