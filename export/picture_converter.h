#pragma once
// Makes the 24-bit pictures of an uncompressed export on a thread of its
// own, so that the next picture is converted while the driving thread
// writes the last one. Two sections take the pictures in turn: the one
// holding the newest picture stays as it is while the other is converted
// into. Only rows changed since a section's last picture are converted.
//
// One thread drives it: Wait, then change the 8-bit picture, Convert it,
// and use the section Wait gave while the conversion runs.
#include <condition_variable>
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
    // Blocks until the conversion under way is done; the section holding
    // the newest picture (null when not running).
    HBITMAP Wait();

private:
    void Work();

    CDibSection* m_sections[2] = {nullptr, nullptr};
    std::unique_ptr<CDibSection> m_own;
    // Rows each section lacks of the newest picture, as one range.
    CPictureSurface::RowRange m_behind[2] = {};
    int m_newest = 0;
    // The conversion handed over: guarded by m_lock.
    const CPictureSurface* m_surface = nullptr;
    CPictureSurface::RowRange m_rows {};
    CDibSection* m_target = nullptr;
    bool m_queued = false;
    bool m_stopping = false;
    std::mutex m_lock;
    std::condition_variable m_work;      // a conversion was handed over, or stop
    std::condition_variable m_done;      // the conversion handed over is done
    std::thread m_thread;
};
