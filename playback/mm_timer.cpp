/*
 * Runs one-shot deadlines on a single thread that the constructor starts. Schedule and Kill only
 * change the shared state under the lock and wake Run, which rereads that state after each wake,
 * so a spurious or early wake does no harm. The callback itself runs unlocked, with m_calling
 * marking it for Kill.
 */
#include "playback/mm_timer.h"

CMMTimer::CMMTimer() { m_thread = std::thread(&CMMTimer::Run, this); }

CMMTimer::~CMMTimer()
{
    // Must not run on the timer thread, which cannot join itself.
    Kill();
    {
        std::lock_guard lock(m_lock);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CMMTimer::Schedule(uint32_t delay)
{
    {
        std::lock_guard lock(m_lock);
        if (m_timerId != 0 || m_client == nullptr)
            return;
        if (++m_lastId == 0)
            m_lastId = 1;
        m_timerId = m_lastId;
        m_due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    }
    m_wake.notify_one();
}

void CMMTimer::Kill()
{
    // The caller must hold no lock that OnTimer needs, or this wait never ends.
    std::unique_lock lock(m_lock);
    m_timerId = 0;
    m_wake.notify_one();
    // A callback already under way finishes first, unless it is the caller.
    if (std::this_thread::get_id() != m_thread.get_id())
        m_called.wait(lock, [this] { return !m_calling; });
}

void CMMTimer::SetClient(ITimerClient* client, uint32_t userValue)
{
    std::lock_guard lock(m_lock);
    m_client = client;
    m_userValue = userValue;
}

bool CMMTimer::IsPending() const
{
    std::lock_guard lock(m_lock);
    return m_timerId != 0;
}

void CMMTimer::Run()
{
    std::unique_lock lock(m_lock);
    while (!m_quit) {
        if (m_timerId == 0) {
            m_wake.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < m_due) {
            m_wake.wait_until(lock, m_due);
            continue;
        }
        // A one-shot timer is spent once it fires.
        m_timerId = 0;
        // Copied before unlocking, as SetClient may change both during the callback. The id is
        // already 0, so OnTimer can call Schedule itself.
        ITimerClient* client = m_client;
        const uint32_t value = m_userValue;
        if (client == nullptr)
            continue;
        m_calling = true;
        lock.unlock();
        client->OnTimer(value);
        lock.lock();
        m_calling = false;
        m_called.notify_all();
    }
}
