#pragma once
// A one-shot timer that calls its client back on a thread of its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class ITimerClient
{
public:
    // Runs on the timer's thread: it must only post work to the UI thread.
    virtual void OnTimer(uint32_t userValue) = 0;

protected:
    ~ITimerClient() = default;
};

// What the playback engine needs of a timer; the frame's tests put a fake in
// its place.
class IPlaybackTimer
{
public:
    // Arms a one-shot timer `delay` ms from now, unless one is pending.
    virtual void Schedule(uint32_t delay) = 0;
    // Cancels the pending timer, if any.
    virtual void Kill() = 0;

protected:
    ~IPlaybackTimer() = default;
};

// The timer thread waits for the one pending deadline, clears m_timerId and
// calls the client without holding the lock. Deadlines are steady-clock time
// points to the millisecond; a delay of 0 fires at once. Once Kill returns,
// the client is not being called and will not be called for the killed timer.
class CMMTimer : public IPlaybackTimer
{
public:
    CMMTimer();
    CMMTimer(const CMMTimer&) = delete;
    CMMTimer& operator=(const CMMTimer&) = delete;
    // Kills a pending timer and joins the timer thread.
    virtual ~CMMTimer();

    // Does nothing while a timer is pending or without a client.
    void Schedule(uint32_t delay) override;
    void Kill() override;
    void SetClient(ITimerClient* client, uint32_t userValue);
    bool IsPending() const;

private:
    void Run();

    // All fields below are shared by the UI thread and the timer thread and
    // guarded by m_lock, except m_thread (UI thread only).
    uint32_t m_timerId = 0;  // pending one-shot timer; 0 when none
    ITimerClient* m_client = nullptr;
    uint32_t m_userValue = 0;

    uint32_t m_lastId = 0;  // ids count up, skipping 0
    std::chrono::steady_clock::time_point m_due;
    bool m_calling = false;  // the timer thread is inside OnTimer
    bool m_quit = false;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;  // to the timer thread: new deadline, kill or quit
    std::condition_variable m_called;  // to Kill: OnTimer has returned
    std::thread m_thread;
};
