#pragma once
// For tests of the playback engine: fakes of what it runs on (a timer fired
// by hand, a sound output whose clock follows a steady clock the test sets;
// nothing in them sleeps) and small movies whose pictures tell which frames
// were decoded.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "playback/mm_timer.h"
#include "playback/wave_out.h"
#include "tests/support/vid_bytes.h"

class CFakeTimer : public IPlaybackTimer
{
public:
    void Schedule(uint32_t delay) override
    {
        if (Pending)
            return;
        Pending = true;
        Delays.push_back(delay);
    }
    void Kill() override { Pending = false; }

    bool Pending = false;
    std::vector<uint32_t> Delays;  // of every timer armed
};

struct SoundCall
{
    char What;  // 'P'repare, 'p'lay, 'S'top
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
    bool operator==(const SoundCall&) const = default;
};

class CFakeSound : public ISoundOutput
{
public:
    bool Prepare(const uint8_t* data, uint32_t length) override
    {
        Calls.push_back({'P', data, length});
        m_playing = false;
        m_length = data != nullptr ? length : 0;
        return data != nullptr && length != 0;
    }
    void Play() override
    {
        Calls.push_back({'p'});
        m_playing = m_length != 0;
        m_playedAt = Now != nullptr ? *Now : 0;
    }
    void Stop() override
    {
        Calls.push_back({'S'});
        m_playing = false;
    }
    // The device's clock, when it has one: from StartDelay ms after Play the
    // listener hears SamplesPerMs samples per ms of the steady clock, until
    // the buffer has played out.
    bool HeardSamples(uint32_t& heard) override
    {
        if (SamplesPerMs == 0 || !m_playing)
            return false;
        const double ms = std::max(0.0, double(*Now) - double(m_playedAt) - double(StartDelay));
        const double samples = ms * SamplesPerMs;
        if (samples >= double(m_length))
            return false;
        heard = uint32_t(samples);
        return true;
    }
    std::vector<SoundCall> Take() { return std::exchange(Calls, {}); }

    std::vector<SoundCall> Calls;
    double SamplesPerMs = 0;  // 0: the device tells nothing
    uint32_t StartDelay = 0;  // ms
    const uint32_t* Now = nullptr;  // the steady clock, ms

private:
    bool m_playing = false;
    uint32_t m_length = 0;
    uint32_t m_playedAt = 0;
};

constexpr int kSide = 8;

// A kSide x kSide movie whose frame 0 fills the picture with index 0 and
// whose frame k > 0 sets only pixel k to index k, so the picture tells
// which frames were decoded since the last frame 0. Frame k lasts
// samples[k] samples of sound laid before it (delays are 0), or one tick
// when there is no sound. Palette A comes before frame 0, palette B before
// frame 2.
inline std::vector<uint8_t> MarkerMovie(const std::vector<uint16_t>& samples, bool sound = true)
{
    VidBytes v = VidBytes::Header(uint16_t(samples.size()), kSide, kSide);
    for (size_t k = 0; k < samples.size(); ++k) {
        if (k == 0 || k == 2)
            v.PaletteOf([k](int) { return k == 0 ? std::tuple(10, 20, 30) : std::tuple(40, 50, 60); });
        const uint16_t delay = sound ? 0 : 1;
        if (sound) {
            const std::vector<uint8_t> chunk(samples[k], uint8_t(k + 1));
            k == 0 ? v.Sound(chunk) : v.SoundCont(chunk);
        }
        if (k == 0)
            v.Frame(3, delay, {0x80 + kSide * kSide, 0});
        else
            v.Frame(1, delay, {uint8_t(0x80 + k), 1, uint8_t(k), 0});
    }
    return v.Bytes;
}

// A movie of `count` frames of `samples` samples of sound each; frame k > 0
// changes one pixel.
inline std::vector<uint8_t> EvenMovie(int count, uint16_t samples)
{
    VidBytes v = VidBytes::Header(uint16_t(count), kSide, kSide);
    for (int k = 0; k < count; ++k) {
        const std::vector<uint8_t> chunk(samples, uint8_t(k + 1));
        k == 0 ? v.Sound(chunk) : v.SoundCont(chunk);
        if (k == 0)
            v.Frame(3, 0, {0x80 + kSide * kSide, 0});
        else
            v.Frame(1, 0, {uint8_t(0x80 + 1 + k % (kSide * kSide - 1)), 1, uint8_t(k), 0});
    }
    return v.Bytes;
}
