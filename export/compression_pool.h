#pragma once
// Compresses pictures on worker threads, each with a compressor of its own,
// and gives the samples back in the order the pictures came in. One thread
// drives it: it fills a free slot's input and submits it, and takes the
// oldest sample once it is done; workers take inputs in that same order,
// turn each into a picture (`prepare`, on the worker) and compress it. A
// fixed number of slots bounds the memory and how far ahead the driver may
// get.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/avifile/compressors.h"

class CCompressionPool
{
public:
    CCompressionPool() = default;
    CCompressionPool(const CCompressionPool&) = delete;
    CCompressionPool& operator=(const CCompressionPool&) = delete;
    ~CCompressionPool() { Stop(); }

    // Makes the picture a compressor takes (`pictureBytes`) from an input.
    using Prepare = std::function<void(const uint8_t* input, uint8_t* picture)>;

    // Starts one thread per compressor (begun on the pictures' format), each
    // with a picture of its own (zeroed by the worker, then written by
    // `prepare` only), and two slots per thread, each for an input of
    // `inputBytes`. `done` is
    // called on a worker thread each time a sample is done (it may be
    // empty). False, with nothing started, when memory or threads can't be
    // had.
    bool Start(std::vector<std::unique_ptr<IAviCompressor>> compressors, size_t inputBytes, size_t pictureBytes,
               Prepare prepare, std::function<void()> done);
    // Ends the threads; pictures not yet compressed are dropped.
    void Stop();
    bool IsRunning() const { return !m_threads.empty(); }

    // The input of the next free slot, to fill and Submit; null while
    // every slot is taken.
    uint8_t* InputToFill();
    // The filled input goes to the workers, to be written at `position`.
    void Submit(int32_t position);

    struct Sample
    {
        HRESULT Result = 0;  // the compressor's
        const uint8_t* Bytes = nullptr;
        uint32_t Size = 0;
        int32_t Position = 0;
    };
    // The oldest submitted sample, when it is done; valid until Release.
    bool Oldest(Sample& sample);
    // Frees the oldest sample's slot.
    void Release();
    // Blocks until the oldest submitted sample is done (at once when none is
    // submitted).
    void WaitForOldest();
    // Where the oldest submitted sample goes; while one is in flight.
    int32_t OldestPosition() const { return m_slots[m_released % m_slots.size()].Position; }
    // Submitted and not yet released.
    uint32_t InFlight() const { return m_submitted - m_released; }

private:
    enum class SlotState : uint8_t
    {
        Free,
        Queued,
        Done
    };
    struct Slot
    {
        std::unique_ptr<uint8_t[]> Input;  // left unwritten: its pages come as the driver fills it
        std::vector<uint8_t> Sample;
        int32_t Position = 0;
        HRESULT Result = 0;
        SlotState State = SlotState::Free;
    };
    void Work(IAviCompressor& compressor);

    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<IAviCompressor>> m_compressors;
    size_t m_pictureBytes = 0;
    Prepare m_prepare;
    std::vector<std::thread> m_threads;
    std::function<void()> m_done;
    // Counters of slots in submission order; a slot's index is its counter
    // modulo the slot count. m_submitted and m_released belong to the
    // driver; m_taken (next picture for a worker) is shared.
    uint32_t m_submitted = 0;
    uint32_t m_released = 0;
    uint32_t m_taken = 0;
    bool m_stopping = false;
    mutable std::mutex m_lock;  // guards slot states, m_taken, m_submitted for workers, m_stopping
    std::condition_variable m_work;  // a picture was submitted, or stop
    std::condition_variable m_finished;  // a sample is done
};
