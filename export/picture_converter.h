#pragma once
// Makes the 24-bit pictures of an uncompressed export on a thread of its
// own, so that the next picture is rendered and converted while the
// driving thread writes the last one. Two sections take the pictures in
// turn: the one holding the newest picture stays as it is while the other
// is converted into. Only rows changed since a section's last picture are
// converted, in bands: a driver that has to wait (the thread woke late, or
// got no core) renders the picture and converts the bands not yet begun
// itself.
//
// One thread drives it: Next, use the section the last Wait gave (it stays
// as it is), Wait for the next one.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dib.h"
#include "playback/picture_surface.h"

class CPictureConverter
{
public:
    // Renders the next picture into the surface; gives the rows it changed.
    using Render = std::function<CPictureSurface::RowRange()>;

    CPictureConverter() = default;
    CPictureConverter(const CPictureConverter&) = delete;
    CPictureConverter& operator=(const CPictureConverter&) = delete;
    ~CPictureConverter() { Stop(); }

    // Converts `surface` into `current`, which holds its picture as it is
    // now (nobody else may write it meanwhile), and into a second section
    // made like it. False, with nothing started, when that section or the
    // thread can't be had.
    bool Start(CDibSection& current, const CPictureSurface& surface, Render render);
    // Lets the picture under way be finished and ends the thread.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }

    // Hands the next picture over: `render` runs, and the picture is
    // converted into the section that does not hold the newest picture,
    // which it then holds. Until Wait returns, the surface and all that
    // `render` touches are the converter's. Waits for a picture still under way.
    void Next();
    // Returns once the picture under way is done, doing what the thread has
    // not begun of it itself; the section holding the newest picture (null
    // when not running).
    HBITMAP Wait();

private:
    void Work();
    // Renders the picture handed over when nobody has begun it; then
    // converts its bands until none is left to begin. True when the thread
    // is to end.
    bool DoWhatIsLeft();

    CDibSection* m_sections[2] = {nullptr, nullptr};
    std::unique_ptr<CDibSection> m_own;
    const CPictureSurface* m_surface = nullptr;
    Render m_render;
    // Rows each section lacks of the newest picture, as one range; kept by
    // whoever renders.
    CPictureSurface::RowRange m_behind[2] = {};
    int m_newest = 0;
    uint32_t m_bandRows = 1;
    // The picture handed over, guarded by m_lock: to render, then rows
    // [m_first, m_end) into m_target, m_bandRows rows a band.
    bool m_toRender = false;
    bool m_rendering = false;
    CDibSection* m_target = nullptr;
    int m_targetIndex = 0;
    uint32_t m_first = 0;
    uint32_t m_end = 0;
    uint32_t m_bands = 0;
    uint32_t m_bandsBegun = 0;
    uint32_t m_bandsDone = 0;
    bool m_stopping = false;
    std::mutex m_lock;
    std::condition_variable m_work;  // a picture was handed over, or stop
    std::condition_variable m_done;  // rendering or the last band is done
    std::thread m_thread;
};
