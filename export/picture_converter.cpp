#include "export/picture_converter.h"

#include <algorithm>
#include <system_error>

#include "playback/frame_renderer.h"

namespace {

CPictureSurface::RowRange Union(CPictureSurface::RowRange a, CPictureSurface::RowRange b)
{
    if (a.First >= a.End)
        return b;
    if (b.First >= b.End)
        return a;
    return {std::min(a.First, b.First), std::max(a.End, b.End)};
}

} // namespace

bool CPictureConverter::Start(CDibSection& current)
{
    Stop();
    m_own = CDibSection::Create(current.Header());
    if (!m_own)
        return false;
    m_sections[0] = &current;
    m_sections[1] = m_own.get();
    const uint32_t rows = uint32_t(current.Header().biHeight < 0 ? -int64_t(current.Header().biHeight)
                                                                 : current.Header().biHeight);
    m_behind[0] = {0, 0};
    m_behind[1] = {0, rows};
    m_newest = 0;
    m_queued = false;
    m_stopping = false;
    try {
        m_thread = std::thread(&CPictureConverter::Work, this);
    } catch (const std::system_error&) {
        m_own.reset();
        return false;
    }
    return true;
}

void CPictureConverter::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_work.notify_one();
    m_thread.join();
    m_own.reset();
    m_sections[0] = m_sections[1] = nullptr;
}

void CPictureConverter::Convert(const CPictureSurface& surface, CPictureSurface::RowRange changed)
{
    Wait();
    const int target = 1 - m_newest;
    m_behind[0] = Union(m_behind[0], changed);
    m_behind[1] = Union(m_behind[1], changed);
    {
        std::lock_guard lock(m_lock);
        m_surface = &surface;
        m_rows = m_behind[target];
        m_target = m_sections[target];
        m_queued = true;
    }
    m_behind[target] = {0, 0};
    m_newest = target;
    m_work.notify_one();
}

HBITMAP CPictureConverter::Wait()
{
    if (!m_thread.joinable())
        return nullptr;
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [&] { return !m_queued; });
    return m_sections[m_newest];
}

void CPictureConverter::Work()
{
    for (;;) {
        const CPictureSurface* surface = nullptr;
        CPictureSurface::RowRange rows {};
        CDibSection* target = nullptr;
        {
            std::unique_lock lock(m_lock);
            m_work.wait(lock, [&] { return m_stopping || m_queued; });
            if (!m_queued)
                return;
            surface = m_surface;
            rows = m_rows;
            target = m_target;
        }
        // The driver changes neither the surface nor this section until
        // the conversion is marked done.
        ConvertRowsTo24Bit(surface->Bits(), surface->Stride(), surface->ColorTable(), surface->Width(),
                           surface->Height(), rows.First, rows.End, target->Bits(), target->Stride(), true);
        {
            std::lock_guard lock(m_lock);
            m_queued = false;
        }
        m_done.notify_one();
    }
}
