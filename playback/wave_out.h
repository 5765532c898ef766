#pragma once
// Plays the movie's sound track (8-bit unsigned mono PCM, 11025 Hz) from one
// buffer that the caller keeps alive while it is prepared; it is not copied.
#include <cstdint>
#include <memory>

class ISoundDevice;

// What the playback engine needs of a sound player; the frame's tests put a
// fake in its place.
class ISoundOutput
{
public:
    virtual bool Prepare(const uint8_t* data, uint32_t length) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    // While the buffer plays: true, with the samples of it the listener has
    // heard by now (what the device took, less what is still queued on the
    // way to the speaker). False while stopped, once the buffer has played
    // out, or when the output cannot tell; the pictures then keep time by
    // the steady clock.
    virtual bool HeardSamples(uint32_t& heard)
    {
        (void)heard;
        return false;
    }

protected:
    ~ISoundOutput() = default;
};

// The device is PulseAudio's (PipeWire's too) or ALSA's, whose clients
// report how much is queued downstream, or one of SDL's drivers when
// SDL_AUDIODRIVER names another (disk and dummy make the sound testable).
class CWaveOut : public ISoundOutput
{
public:
    // Opens the device; there is no later attempt. No device: every
    // operation does nothing and Prepare returns false.
    CWaveOut();
    // Plays on this device (tests put a fake in its place); null: none.
    explicit CWaveOut(std::unique_ptr<ISoundDevice> device);
    CWaveOut(const CWaveOut&) = delete;
    CWaveOut& operator=(const CWaveOut&) = delete;
    // Stops, releases the buffer and closes the device.
    virtual ~CWaveOut();

    // Stops and unprepares, then makes (data, length) the one buffer; false
    // when the device is closed or there is nothing to play.
    bool Prepare(const uint8_t* data, uint32_t length) override;
    // Plays the prepared buffer once from its start; at its end the device
    // falls silent and the buffer stays prepared.
    void Play() override;
    // Silences the device at once; the buffer stays prepared.
    void Stop() override;
    // Until the first sample is heard: true with 0 for up to 2 s, so that
    // the pictures wait for a device that starts late. A clock that then
    // stands still for 0.5 s is no longer followed.
    bool HeardSamples(uint32_t& heard) override;
    // Releases the prepared buffer, if any.
    void Unprepare();
    bool IsOpen() const { return m_open; }

private:
    // The device and what its audio thread shares with us; kept out of this
    // header so that its includers never see the sound library's types.
    struct CState;
    std::unique_ptr<CState> m_state;
    bool m_open = false;
};
