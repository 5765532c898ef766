#include "export/compression_pool.h"

#include <new>
#include <system_error>

bool CCompressionPool::Start(std::vector<std::unique_ptr<IAviCompressor>> compressors, size_t pictureBytes,
                             std::function<void()> done)
{
    Stop();
    if (compressors.empty())
        return false;
    try {
        m_slots = std::vector<Slot>(2 * compressors.size());
        for (Slot& slot : m_slots)
            slot.Picture.resize(pictureBytes);
    } catch (const std::bad_alloc&) {
        m_slots.clear();
        return false;
    }
    m_compressors = std::move(compressors);
    m_done = std::move(done);
    m_submitted = m_released = m_taken = 0;
    m_stopping = false;
    try {
        for (const std::unique_ptr<IAviCompressor>& compressor : m_compressors)
            m_threads.emplace_back(&CCompressionPool::Work, this, std::ref(*compressor));
    } catch (const std::system_error&) {
        Stop();
        return false;
    }
    return true;
}

void CCompressionPool::Stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    m_compressors.clear();
    m_slots.clear();
    m_done = nullptr;
    m_submitted = m_released = m_taken = 0;
}

uint8_t* CCompressionPool::PictureToFill()
{
    if (m_slots.empty() || InFlight() == m_slots.size())
        return nullptr;
    return m_slots[m_submitted % m_slots.size()].Picture.data();
}

void CCompressionPool::Submit(int32_t position)
{
    if (PictureToFill() == nullptr)
        return;
    {
        std::lock_guard lock(m_lock);
        Slot& slot = m_slots[m_submitted % m_slots.size()];
        slot.Position = position;
        slot.State = SlotState::Queued;
        ++m_submitted;
    }
    m_work.notify_one();
}

bool CCompressionPool::Oldest(Sample& sample)
{
    if (InFlight() == 0)
        return false;
    std::lock_guard lock(m_lock);
    const Slot& slot = m_slots[m_released % m_slots.size()];
    if (slot.State != SlotState::Done)
        return false;
    sample = {slot.Result, slot.Sample.data(), uint32_t(slot.Sample.size()), slot.Position};
    return true;
}

void CCompressionPool::Release()
{
    if (InFlight() == 0)
        return;
    std::lock_guard lock(m_lock);
    m_slots[m_released % m_slots.size()].State = SlotState::Free;
    ++m_released;
}

void CCompressionPool::WaitForOldest()
{
    if (InFlight() == 0)
        return;
    std::unique_lock lock(m_lock);
    const Slot& slot = m_slots[m_released % m_slots.size()];
    m_finished.wait(lock, [&] { return slot.State == SlotState::Done; });
}

void CCompressionPool::Work(IAviCompressor& compressor)
{
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(m_lock);
            m_work.wait(lock, [&] { return m_stopping || m_taken != m_submitted; });
            if (m_stopping)
                return;
            slot = &m_slots[m_taken % m_slots.size()];
            ++m_taken;
        }
        // The slot is this worker's until it is marked done: the driver
        // neither refills nor reads a slot that is not free or done.
        const uint8_t* sample = nullptr;
        uint32_t bytes = 0;
        HRESULT result = compressor.Compress(slot->Picture.data(), sample, bytes);
        if (result == AVIERR_OK) {
            try {
                slot->Sample.assign(sample, sample + bytes);
            } catch (const std::bad_alloc&) {
                result = AVIERR_MEMORY;
            }
        }
        {
            std::lock_guard lock(m_lock);
            slot->Result = result;
            slot->State = SlotState::Done;
        }
        m_finished.notify_all();
        if (m_done)
            m_done();
    }
}
