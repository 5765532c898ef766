#pragma once
// Plays the movie's sound track (8-bit unsigned mono PCM, 11025 Hz) from one
// buffer that the caller keeps alive while it is prepared; it is not copied.
#include <cstdint>

class CWaveOut
{
public:
    // Opens the device; there is no later attempt. No device: every
    // operation does nothing and Prepare returns false.
    CWaveOut();
    CWaveOut(const CWaveOut&) = delete;
    CWaveOut& operator=(const CWaveOut&) = delete;
    virtual ~CWaveOut();

    // Stops and unprepares, then makes (data, length) the one buffer.
    bool Prepare(const uint8_t* data, uint32_t length);
    void Play();
    // Silences the device at once.
    void Stop();
    void Unprepare();
    bool IsOpen() const { return m_open; }

private:
    const uint8_t* m_data = nullptr;  // the prepared buffer; null when none
    uint32_t m_length = 0;
    bool m_open = false;
};
