/*
 * Keeps two 24-bit sections up to date with one 8-bit surface, each taking every other picture.
 * Next posts a picture under m_lock; the worker in Work and the driver in Wait both run
 * DoWhatIsLeft, where whoever takes m_toRender renders, and bands are then claimed by counter and
 * converted with the lock released. Start, Next, Wait and Stop belong to one driving thread, and
 * Next and Stop first wait out the picture under way.
 */
#include "export/picture_converter.h"

#include <algorithm>
#include <exception>

#include "playback/frame_renderer.h"

namespace {

// A band's converted rows take about this many bytes: small enough that a
// driver converting the rest itself does not wait long for one under way.
constexpr uint32_t kBandBytes = 32 << 10;

}  // namespace

bool CPictureConverter::Start(CDibSection& current, const CPictureSurface& surface, Render render)
{
    Stop();
    m_own = CDibSection::Create(current.Header());
    if (!m_own)
        return false;
    m_sections[0] = &current;
    m_sections[1] = m_own.get();
    m_surface = &surface;
    m_render = std::move(render);
    const uint32_t rows =
        uint32_t(current.Header().biHeight < 0 ? -int64_t(current.Header().biHeight) : current.Header().biHeight);
    m_behind[0] = {0, 0};
    m_behind[1] = {0, rows};
    m_newest = 0;
    // At a stride of 1920 bytes, 32768 / 1920 gives 17 rows a band; a row longer than kBandBytes
    // still gets a band of its own.
    m_bandRows = std::max(1u, kBandBytes / std::max(1u, current.Stride()));
    m_toRender = m_rendering = false;
    m_bands = m_bandsBegun = m_bandsDone = 0;
    m_stopping = false;
    try {
        m_thread = std::thread(&CPictureConverter::Work, this);
    } catch (const std::exception&) {  // system_error, or bad_alloc for the thread's state
        m_own.reset();
        m_render = nullptr;
        return false;
    }
    return true;
}

void CPictureConverter::Stop()
{
    if (!m_thread.joinable())
        return;
    // With the picture finished first, no band is left when m_stopping is set; m_own is freed only
    // after the join.
    Wait();
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_work.notify_one();
    m_thread.join();
    m_own.reset();
    m_render = nullptr;
    m_sections[0] = m_sections[1] = nullptr;
}

void CPictureConverter::Next()
{
    Wait();
    m_newest = 1 - m_newest;
    {
        std::lock_guard lock(m_lock);
        m_toRender = true;
        m_targetIndex = m_newest;
        m_target = m_sections[m_newest];
        m_bands = m_bandsBegun = m_bandsDone = 0;
    }
    m_work.notify_one();
}

HBITMAP CPictureConverter::Wait()
{
    if (!m_thread.joinable())
        return nullptr;
    DoWhatIsLeft();
    std::unique_lock lock(m_lock);
    // The thread may still be rendering: its bands are then to be had.
    m_done.wait(lock, [&] { return !m_rendering; });
    if (m_bandsBegun != m_bands) {
        lock.unlock();
        DoWhatIsLeft();
        lock.lock();
    }
    m_done.wait(lock, [&] { return m_bandsDone == m_bands; });
    return m_sections[m_newest];
}

bool CPictureConverter::DoWhatIsLeft()
{
    bool render = false;
    int target = 0;
    {
        std::lock_guard lock(m_lock);
        render = m_toRender;
        target = m_targetIndex;
        if (render) {
            m_toRender = false;
            m_rendering = true;
        }
    }
    if (render) {
        // Whoever renders keeps the rows each section lacks: one at a time.
        const CPictureSurface::RowRange changed = m_render();
        // Both sections fall behind by the changed rows, but only the target catches up now. The
        // other keeps its debt: at its next turn it takes one range covering the changes of both
        // pictures.
        m_behind[0] = m_behind[0].With(changed);
        m_behind[1] = m_behind[1].With(changed);
        const CPictureSurface::RowRange rows = m_behind[target];
        m_behind[target] = {0, 0};
        {
            std::lock_guard lock(m_lock);
            m_first = rows.First;
            // An End below First becomes an empty range, so the unsigned subtraction can't wrap.
            // Rows 10 to 50 at 17 a band give (40 + 16) / 17 = 3 bands, the last of 6 rows.
            m_end = std::max(rows.First, rows.End);
            m_bands = (m_end - m_first + m_bandRows - 1) / m_bandRows;
            m_rendering = false;
        }
        m_done.notify_one();
    }
    for (;;) {
        CDibSection* to = nullptr;
        uint32_t first = 0;
        uint32_t end = 0;
        {
            std::lock_guard lock(m_lock);
            if (m_bandsBegun == m_bands)
                return m_stopping;
            to = m_target;
            first = m_first + m_bandsBegun * m_bandRows;
            end = std::min(m_end, first + m_bandRows);
            ++m_bandsBegun;
        }
        // Nobody changes the surface or the target until the last band is done.
        ConvertRowsTo24Bit(m_surface->Bits(), m_surface->Stride(), m_surface->ColorTable(), m_surface->Width(),
                           m_surface->Height(), first, end, to->Bits(), to->Stride(), true);
        bool last = false;
        {
            std::lock_guard lock(m_lock);
            // Counted under the lock, so just one thread sees the last band finish. Begun and done
            // are counted apart because a claimed band may still be converting on the other
            // thread.
            last = ++m_bandsDone == m_bands;
        }
        if (last)
            m_done.notify_one();
    }
}

void CPictureConverter::Work()
{
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            m_work.wait(lock, [&] { return m_stopping || m_toRender || m_bandsBegun != m_bands; });
        }
        if (DoWhatIsLeft())
            return;
    }
}
