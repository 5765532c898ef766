/*
 * Runs a ring of slots between one driving thread and several workers. Submit queues a slot, a
 * worker takes it, compresses its picture and marks it done, and the driver reads it with Oldest
 * and frees it with Release. Workers may finish out of order, but the driver looks only at the
 * slot m_released points to, which restores the order. Slot states and the shared counters change
 * under m_lock; preparing and compressing run outside it.
 */
#include "export/compression_pool.h"

#include <new>
#include <exception>

bool CCompressionPool::Start(std::vector<std::unique_ptr<IAviCompressor>> compressors, size_t inputBytes,
                             size_t pictureBytes, Prepare prepare, std::function<void()> done)
{
    Stop();
    if (compressors.empty() || !prepare)
        return false;
    try {
        m_slots = std::vector<Slot>(2 * compressors.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (Slot& slot : m_slots) {
        slot.Input.reset(new (std::nothrow) uint8_t[inputBytes]);
        if (!slot.Input) {
            m_slots.clear();
            return false;
        }
    }
    m_pictureBytes = pictureBytes;
    m_compressors = std::move(compressors);
    m_prepare = std::move(prepare);
    m_done = std::move(done);
    m_submitted = m_released = m_taken = 0;
    // Stop leaves this true, and a worker that saw it would return at once, so it is cleared
    // before any thread starts.
    m_stopping = false;
    try {
        for (const std::unique_ptr<IAviCompressor>& compressor : m_compressors)
            m_threads.emplace_back(&CCompressionPool::Work, this, std::ref(*compressor));
    } catch (const std::exception&) {  // system_error, or bad_alloc for the thread's state
        // Some threads may already be running; Stop joins them before their compressors and slots
        // go.
        Stop();
        return false;
    }
    return true;
}

void CCompressionPool::Stop()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock so that no worker can miss the wake-up between testing the flag and
        // going to sleep.
        m_stopping = true;
    }
    m_work.notify_all();
    // A worker in the middle of a picture finishes it and still calls m_done, so everything it
    // uses is cleared only after the join. Calling Stop from `done` would make a thread join
    // itself.
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
    m_compressors.clear();
    m_slots.clear();
    m_prepare = nullptr;
    m_done = nullptr;
    m_submitted = m_released = m_taken = 0;
}

uint8_t* CCompressionPool::InputToFill()
{
    if (m_slots.empty() || InFlight() == m_slots.size())
        return nullptr;
    // With 4 slots, 6 submitted and 3 released, 3 are in flight and the next input is slot 6 % 4 =
    // 2.
    return m_slots[m_submitted % m_slots.size()].Input.get();
}

void CCompressionPool::Submit(int32_t position)
{
    if (InputToFill() == nullptr)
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
    // Check Result first: after a failure the bytes are whatever the slot held before.
    sample = {slot.Result, slot.Sample.data(), uint32_t(slot.Sample.size()), slot.Position};
    return true;
}

void CCompressionPool::Release()
{
    if (InFlight() == 0)
        return;
    std::lock_guard lock(m_lock);
    // Call this only after Oldest has returned true, since a queued slot may still be in a
    // worker's hands.
    m_slots[m_released % m_slots.size()].State = SlotState::Free;
    ++m_released;
}

void CCompressionPool::WaitForOldest()
{
    if (InFlight() == 0)
        return;
    std::unique_lock lock(m_lock);
    const Slot& slot = m_slots[m_released % m_slots.size()];
    // Each finished sample wakes this, not just the oldest, hence the test. Failed pictures are
    // marked done too, so they also end the wait.
    m_finished.wait(lock, [&] { return slot.State == SlotState::Done; });
}

void CCompressionPool::Work(IAviCompressor& compressor)
{
    // Made here, off the driving thread; its padding stays 0.
    std::vector<uint8_t> buffer;
    HRESULT failure = AVIERR_OK;
    try {
        buffer.assign(m_pictureBytes, 0);
    } catch (const std::bad_alloc&) {
        // The worker carries on without a picture buffer and marks each slot it takes with this
        // failure, so the driver hears of it.
        failure = AVIERR_MEMORY;
    }
    uint8_t* const picture = buffer.data();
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
        HRESULT result = failure;
        if (result == AVIERR_OK) {
            // Several workers can be in here at once, so `prepare` must bear concurrent calls.
            m_prepare(slot->Input.get(), picture);
            result = compressor.Compress(picture, sample, bytes);
        }
        if (result == AVIERR_OK) {
            try {
                // Copied because this compressor may start its next picture before the driver has
                // read the sample.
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
        // Called after the lock is released, so the callback may itself use calls that take it.
        if (m_done)
            m_done();
    }
}
