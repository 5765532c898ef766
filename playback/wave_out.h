#pragma once
// Plays the movie's sound track (8-bit unsigned mono PCM, 11025 Hz) from one
// buffer that the caller keeps alive while it is prepared; it is not copied.
#include <cstdint>

#include <SDL2/SDL_audio.h>

// What the playback engine needs of a sound player; the frame's tests put a
// fake in its place.
class ISoundOutput
{
public:
    virtual bool Prepare(const uint8_t* data, uint32_t length) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;

protected:
    ~ISoundOutput() = default;
};

class CWaveOut : public ISoundOutput
{
public:
    // Opens the device; there is no later attempt. No device: every
    // operation does nothing and Prepare returns false.
    CWaveOut();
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
    // Releases the prepared buffer, if any.
    void Unprepare();
    bool IsOpen() const { return m_open; }

private:
    // Runs on SDL's audio thread, with the device locked.
    static void SDLCALL FillAudio(void* self, Uint8* stream, int length);

    // UI thread only: set at construction.
    SDL_AudioDeviceID m_device = 0;  // valid only while m_open
    bool m_open = false;
    uint8_t m_silence = 0x80;        // the device's value for silence

    // Shared with the audio thread: written by the UI thread with the device
    // locked, read (and m_played advanced) by FillAudio.
    const uint8_t* m_data = nullptr;  // the prepared buffer; null when none
    uint32_t m_length = 0;            // bytes
    uint32_t m_played = 0;            // bytes of the buffer handed to the device
    bool m_playing = false;
};
