#pragma once
// A one-shot timer that calls its client back on a thread of its own.
#include <cstdint>

class ITimerClient
{
public:
    // Runs on the timer's thread: it must only post work to the UI thread.
    virtual void OnTimer(uint32_t userValue) = 0;

protected:
    ~ITimerClient() = default;
};

class CMMTimer
{
public:
    CMMTimer();
    CMMTimer(const CMMTimer&) = delete;
    CMMTimer& operator=(const CMMTimer&) = delete;
    // Kills a pending timer and joins the timer thread.
    virtual ~CMMTimer();

    // Arms a one-shot timer `delay` ms from now, unless one is pending or
    // there is no client.
    void Schedule(uint32_t delay);
    // Cancels the pending timer, if any.
    void Kill();
    void SetClient(ITimerClient* client, uint32_t userValue);

private:
    uint32_t m_timerId = 0;     // pending one-shot timer; 0 when none
    uint32_t m_resolution = 1;  // ms
    ITimerClient* m_client = nullptr;
    uint32_t m_userValue = 0;
};
