#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "playback/mm_timer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records each call; the timer is read back from inside the callback, as a
// client may do.
class CRecordingClient : public ITimerClient
{
public:
    struct Call
    {
        uint32_t Value;
        std::thread::id Thread;
        bool PendingDuringCall;
        Clock::time_point At;
    };

    void OnTimer(uint32_t userValue) override
    {
        const bool pending = m_timer != nullptr && m_timer->IsPending();
        std::lock_guard lock(m_lock);
        m_calls.push_back({userValue, std::this_thread::get_id(), pending, Clock::now()});
        m_changed.notify_all();
    }

    // Waits until at least n calls have come, or the timeout has passed.
    std::vector<Call> WaitFor(size_t n, std::chrono::milliseconds timeout = 5s)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_for(lock, timeout, [&] { return m_calls.size() >= n; });
        return m_calls;
    }

    CMMTimer* m_timer = nullptr;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

}  // namespace

TEST(Timer, ZeroDelayFiresOnceAtOnceOnAnotherThread)
{
    CRecordingClient client;
    CMMTimer timer;
    client.m_timer = &timer;
    timer.SetClient(&client, 42);
    const auto before = Clock::now();
    timer.Schedule(0);
    const auto calls = client.WaitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Value, 42u);
    EXPECT_NE(calls[0].Thread, std::this_thread::get_id());
    EXPECT_FALSE(calls[0].PendingDuringCall);
    EXPECT_LT(calls[0].At - before, 1s);
    EXPECT_EQ(client.WaitFor(2, 100ms).size(), 1u);
    EXPECT_FALSE(timer.IsPending());
}

TEST(Timer, FiresNoEarlierThanTheDelay)
{
    CRecordingClient client;
    CMMTimer timer;
    timer.SetClient(&client, 7);
    const auto before = Clock::now();
    timer.Schedule(60);
    EXPECT_TRUE(timer.IsPending());
    const auto calls = client.WaitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_GE(calls[0].At - before, 60ms);
}

TEST(Timer, ScheduleWhilePendingDoesNothing)
{
    CRecordingClient client;
    CMMTimer timer;
    timer.SetClient(&client, 1);
    timer.Schedule(10000);
    timer.Schedule(0);
    EXPECT_EQ(client.WaitFor(1, 150ms).size(), 0u);
    // Kill frees the slot: the next request is taken.
    timer.Kill();
    EXPECT_FALSE(timer.IsPending());
    timer.Schedule(0);
    EXPECT_EQ(client.WaitFor(1).size(), 1u);
}

TEST(Timer, WithoutClientNothingIsScheduled)
{
    CMMTimer timer;
    timer.Schedule(0);
    EXPECT_FALSE(timer.IsPending());
}

TEST(Timer, KillCancels)
{
    CRecordingClient client;
    CMMTimer timer;
    timer.SetClient(&client, 1);
    timer.Schedule(40);
    timer.Kill();
    timer.Kill();
    EXPECT_EQ(client.WaitFor(1, 200ms).size(), 0u);
}

TEST(Timer, DestructorWithAPendingTimerNeverCalls)
{
    CRecordingClient client;
    const auto before = Clock::now();
    {
        CMMTimer timer;
        timer.SetClient(&client, 1);
        timer.Schedule(10000);
    }
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_EQ(client.WaitFor(1, 50ms).size(), 0u);
}

// The callback's clearing of the pending id meets Kill and Schedule from this
// thread; run under ThreadSanitizer this shows the two never race.
TEST(Timer, KillAndScheduleRaceTheCallback)
{
    CRecordingClient client;
    CMMTimer timer;
    client.m_timer = &timer;
    timer.SetClient(&client, 1);
    size_t fired = 0;
    for (int i = 0; i < 200; ++i) {
        timer.Schedule(i % 3 == 0 ? 0 : 1);
        if (i % 2 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(500 + 10 * i));
        timer.Kill();
        const size_t now = client.WaitFor(0).size();
        EXPECT_GE(now, fired);
        fired = now;
        // After Kill nothing more comes for the killed timer.
        EXPECT_EQ(client.WaitFor(fired + 1, 2ms).size(), fired);
    }
}
