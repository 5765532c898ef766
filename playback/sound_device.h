#pragma once
// The ways to a speaker behind CWaveOut (wave_out.h): one file each, this
// header shared by them and the facade alone.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

constexpr uint32_t kRate = 11025;
constexpr uint8_t kDeviceSilence = 0x80;

using SteadyClock = std::chrono::steady_clock;

// The device's clock between its reports: the samples heard at the last
// report, advanced at the sample rate since then, but never past what the
// device had taken by that report (so a device that stops taking data
// stops the clock instead of running ahead of the sound).
struct CHeardStamp
{
    uint32_t Heard = 0;  // samples heard at At
    uint32_t Taken = 0;  // samples the device had taken by At
    SteadyClock::time_point At {};

    uint32_t Now() const
    {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - At);
        const uint64_t advanced = uint64_t(std::max<int64_t>(0, since.count())) * kRate / 1000000;
        return uint32_t(std::min<uint64_t>(uint64_t(Heard) + advanced, Taken));
    }
};

// A play ends by a fade from the track's last sample to silence over this
// many samples (5 ms), never by a jump.
constexpr uint32_t kFadeSamples = 55;

// Samples [at, at + n) of what follows a track whose last sample is `last`:
// the fade, then silence.
inline void FillEnding(uint8_t last, uint8_t silence, uint64_t at, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i, ++at) {
        const int64_t step = int64_t(std::min<uint64_t>(at + 1, kFadeSamples));
        out[i] = uint8_t(last + (int(silence) - int(last)) * step / int64_t(kFadeSamples));
    }
}

// One way to a speaker. Start plays (data, length) once from its start,
// replacing whatever played; the bytes stay alive until Stop.
class ISoundDevice
{
public:
    virtual ~ISoundDevice() = default;
    virtual void Start(const uint8_t* data, uint32_t length) = 0;
    virtual void Stop() = 0;
    // Samples of the buffer heard by now; false when nothing plays or the
    // device cannot tell.
    virtual bool Heard(uint32_t& heard) = 0;
};

// The device opened, or null when there is none.
template <class Device> std::unique_ptr<ISoundDevice> Opened()
{
    auto device = std::make_unique<Device>();
    if (!device->Open())
        return nullptr;
    return device;
}

// Each opens its device, or returns null when there is none.
// PulseAudio's client API, which PipeWire's server speaks too (pulse_device.cpp).
std::unique_ptr<ISoundDevice> OpenPulseDevice();
// ALSA's default device (alsa_device.cpp).
std::unique_ptr<ISoundDevice> OpenAlsaDevice();
// Whichever driver SDL picks (sdl_device.cpp).
std::unique_ptr<ISoundDevice> OpenSdlDevice();
