#include "export/picture_converter.h"

#include <algorithm>
#include <system_error>

#include "playback/frame_renderer.h"

namespace {

// A band's converted rows take about this many bytes: small enough that a
// driver converting the rest itself does not wait long for one under way.
constexpr uint32_t kBandBytes = 32 << 10;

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
    m_bandRows = std::max(1u, kBandBytes / std::max(1u, current.Stride()));
    m_bands = m_bandsBegun = m_bandsDone = 0;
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
    Wait();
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
    const CPictureSurface::RowRange rows = m_behind[target];
    m_behind[target] = {0, 0};
    m_newest = target;
    if (rows.First >= rows.End)
        return;
    {
        std::lock_guard lock(m_lock);
        m_surface = &surface;
        m_target = m_sections[target];
        m_first = rows.First;
        m_end = rows.End;
        m_bands = (rows.End - rows.First + m_bandRows - 1) / m_bandRows;
        m_bandsBegun = m_bandsDone = 0;
    }
    m_work.notify_one();
}

HBITMAP CPictureConverter::Wait()
{
    if (!m_thread.joinable())
        return nullptr;
    ConvertBands();
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [&] { return m_bandsDone == m_bands; });
    return m_sections[m_newest];
}

bool CPictureConverter::ConvertBands()
{
    for (;;) {
        const CPictureSurface* surface = nullptr;
        CDibSection* target = nullptr;
        uint32_t first = 0;
        uint32_t end = 0;
        {
            std::lock_guard lock(m_lock);
            if (m_bandsBegun == m_bands)
                return m_stopping;
            surface = m_surface;
            target = m_target;
            first = m_first + m_bandsBegun * m_bandRows;
            end = std::min(m_end, first + m_bandRows);
            ++m_bandsBegun;
        }
        // The driver changes neither the surface nor the target until the
        // last band is done.
        ConvertRowsTo24Bit(surface->Bits(), surface->Stride(), surface->ColorTable(), surface->Width(),
                           surface->Height(), first, end, target->Bits(), target->Stride(), true);
        bool last = false;
        {
            std::lock_guard lock(m_lock);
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
            m_work.wait(lock, [&] { return m_stopping || m_bandsBegun != m_bands; });
        }
        if (ConvertBands())
            return;
    }
}
