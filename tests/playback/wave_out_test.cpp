#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "playback/sound_device.h"
#include "playback/wave_out.h"
#include "tests/support/wake_ups.h"
#include "tests/support/vid_bytes.h"
#include "vid/movie.h"

namespace {

using namespace std::chrono_literals;

constexpr uint8_t kDeviceSilence = 0x80;

// Sound samples that never look like the device's silence.
std::vector<uint8_t> Samples(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(1 + (i * 7 + seed) % 120);
    return v;
}

// Sets an environment variable for the life of the object.
class CScopedEnv
{
public:
    CScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~CScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// SDL's disk driver writes everything the device plays, silence included,
// to a file, in real time.
class WaveOutDisk : public ::testing::Test
{
protected:
    std::vector<uint8_t> Played() const
    {
        std::ifstream in(m_file.Path(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempFile m_file {{}, "played.u8"};
    CScopedEnv m_driver {"SDL_AUDIODRIVER", "disk"};
    CScopedEnv m_output {"SDL_DISKAUDIOFILE", m_file.Path()};
};

// Splits what the device played into runs: silence, sound, silence, ...
std::vector<std::vector<uint8_t>> SoundRuns(const std::vector<uint8_t>& played)
{
    std::vector<std::vector<uint8_t>> runs;
    bool inSound = false;
    for (uint8_t b : played) {
        if (b == kDeviceSilence) {
            inSound = false;
            continue;
        }
        if (!inSound)
            runs.emplace_back();
        inSound = true;
        runs.back().push_back(b);
    }
    return runs;
}

}  // namespace

TEST_F(WaveOutDisk, PlaysTheTrackFromTheFramesStartByteForByte)
{
    // Frame 2 starts at sample 400; its sound ends the track.
    const auto first = Samples(400, 3);
    const auto second = Samples(1500, 50);
    TempFile vid(
        VidBytes::Header(2, 2, 2).Sound(first).Frame(3, 1, {0x84, 1}).Sound(second).Frame(3, 1, {0x84, 2}).Bytes);
    CVidMovie movie;
    ASSERT_EQ(movie.Load(vid.CPath()).Status, VidLoadStatus::Ok);
    const CMovieFrame& frame = movie.Frames()[1];
    ASSERT_EQ(frame.Start, 400u);
    ASSERT_EQ(frame.Track->Length, 1900u);
    {
        CWaveOut wave;
        ASSERT_TRUE(wave.IsOpen());
        ASSERT_TRUE(wave.Prepare(frame.Track->Data + frame.Start, frame.Track->Length - frame.Start));
        wave.Play();
        std::this_thread::sleep_for(800ms);  // 1500 samples last 136 ms
    }
    const auto runs = SoundRuns(Played());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], second);
}

TEST_F(WaveOutDisk, StopSilencesAtOnceAndANewStartPlaysTheNewBuffer)
{
    const auto longSound = Samples(30000, 9);  // 2.7 s
    const auto shortSound = Samples(700, 77);
    // The device is closed between plays, and the disk driver begins its
    // file anew at each opening: what each play wrote is read after it.
    std::vector<std::vector<uint8_t>> runs;
    {
        CWaveOut wave;
        ASSERT_TRUE(wave.IsOpen());
        ASSERT_TRUE(wave.Prepare(longSound.data(), uint32_t(longSound.size())));
        wave.Play();
        std::this_thread::sleep_for(300ms);
        wave.Stop();
        std::this_thread::sleep_for(150ms);
        runs = SoundRuns(Played());
        ASSERT_TRUE(wave.Prepare(shortSound.data(), uint32_t(shortSound.size())));
        wave.Play();
        std::this_thread::sleep_for(600ms);
    }
    for (auto& run : SoundRuns(Played()))
        runs.push_back(std::move(run));
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_GT(runs[0].size(), 0u);
    EXPECT_LT(runs[0].size(), longSound.size() / 2);
    EXPECT_TRUE(std::equal(runs[0].begin(), runs[0].end(), longSound.begin()));
    EXPECT_EQ(runs[1], shortSound);
}

TEST_F(WaveOutDisk, NothingToPlayIsRefused)
{
    const uint8_t byte = 1;
    CWaveOut wave;
    ASSERT_TRUE(wave.IsOpen());
    EXPECT_FALSE(wave.Prepare(nullptr, 10));
    EXPECT_FALSE(wave.Prepare(&byte, 0));
    wave.Play();
    wave.Stop();
    wave.Unprepare();
}

TEST(WaveOut, WithoutADeviceEverythingDoesNothing)
{
    CScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    const uint8_t bytes[4] = {1, 2, 3, 4};
    CWaveOut wave;
    EXPECT_FALSE(wave.IsOpen());
    EXPECT_FALSE(wave.Prepare(bytes, 4));
    wave.Play();
    wave.Stop();
    wave.Unprepare();
}

TEST_F(WaveOutDisk, TellsWhatWasHeardWhilePlayingOnly)
{
    const auto sound = Samples(5512, 5);  // 0.5 s
    CWaveOut wave;
    ASSERT_TRUE(wave.IsOpen());
    uint32_t heard = 0;
    EXPECT_FALSE(wave.HeardSamples(heard));
    ASSERT_TRUE(wave.Prepare(sound.data(), uint32_t(sound.size())));
    EXPECT_FALSE(wave.HeardSamples(heard));

    wave.Play();
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(wave.HeardSamples(heard));
    EXPECT_GT(heard, 0u);
    EXPECT_LT(heard, sound.size());
    std::this_thread::sleep_for(100ms);
    uint32_t later = 0;
    ASSERT_TRUE(wave.HeardSamples(later));
    EXPECT_GT(later, heard);
    // Played out: the clock is no longer the sound's.
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(wave.HeardSamples(heard));

    ASSERT_TRUE(wave.Prepare(sound.data(), uint32_t(sound.size())));
    wave.Play();
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(wave.HeardSamples(heard));
    wave.Stop();
    EXPECT_FALSE(wave.HeardSamples(heard));
}

// Stopped, or prepared and never started, the device rests: the disk driver
// writes nothing and no thread wakes (at most 3 wake-ups a second).
TEST_F(WaveOutDisk, RestsUntilPlay)
{
    const auto sound = Samples(2000, 11);
    const std::vector<std::string> apart = OtherThreads();
    CWaveOut wave;
    ASSERT_TRUE(wave.IsOpen());
    ASSERT_TRUE(wave.Prepare(sound.data(), uint32_t(sound.size())));
    const auto idle = [&](const char* when) {
        std::error_code error;
        const auto size = std::filesystem::file_size(m_file.Path(), error);
        const uint64_t before = WakeUps(apart);
        std::this_thread::sleep_for(2s);
        EXPECT_LE(WakeUps(apart) - before, 6u + 1u) << when;  // + the sleep's own
        EXPECT_EQ(std::filesystem::file_size(m_file.Path(), error), size) << when;
    };
    idle("prepared");
    wave.Play();
    std::this_thread::sleep_for(400ms);  // 2000 samples last 181 ms
    wave.Stop();
    idle("stopped after playing out");
    wave.Play();
    std::this_thread::sleep_for(50ms);
    wave.Stop();
    idle("stopped while playing");
}

namespace {

// A device that is heard from `startAfter` after Start, at the sample rate,
// until `stallAfter`, where it stands still; the test keeps a pointer to it.
class CLateDevice : public ISoundDevice
{
public:
    CLateDevice(std::chrono::milliseconds startAfter, std::chrono::milliseconds stallAfter)
        : m_startAfter(startAfter), m_stallAfter(stallAfter)
    {
    }
    void Start(const uint8_t*, uint32_t length) override
    {
        m_length = length;
        m_startedAt = SteadyClock::now();
        m_playing = true;
    }
    void Stop() override { m_playing = false; }
    bool Heard(uint32_t& heard) override
    {
        const auto since = std::min<SteadyClock::duration>(SteadyClock::now() - m_startedAt, m_stallAfter);
        const auto playing = std::max<SteadyClock::duration>(since - m_startAfter, {});
        heard = uint32_t(
            std::min<int64_t>(m_length, std::chrono::duration_cast<std::chrono::milliseconds>(playing).count() * 11));
        return m_playing;
    }

private:
    std::chrono::milliseconds m_startAfter;
    std::chrono::milliseconds m_stallAfter;
    SteadyClock::time_point m_startedAt {};
    uint32_t m_length = 0;
    bool m_playing = false;
};

}  // namespace

// A server that takes 1 s to start the sound: until then the clock reads 0
// (so the pictures wait); once it plays and then stands still, it is left
// after 0.5 s. One that never starts is left after 2 s.
TEST(WaveOut, WaitsForALateStartButNotForAStall)
{
    const auto sound = Samples(110250, 3);  // 10 s
    uint32_t heard = 99;
    {
        CWaveOut wave(std::make_unique<CLateDevice>(1000ms, 1500ms));
        ASSERT_TRUE(wave.Prepare(sound.data(), uint32_t(sound.size())));
        wave.Play();
        std::this_thread::sleep_for(800ms);
        EXPECT_TRUE(wave.HeardSamples(heard));
        EXPECT_EQ(heard, 0u);
        std::this_thread::sleep_for(400ms);
        EXPECT_TRUE(wave.HeardSamples(heard));
        EXPECT_GT(heard, 1000u);  // 200 ms
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(wave.HeardSamples(heard));  // 500 ms heard, then still
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(wave.HeardSamples(heard));  // still for 300 ms since read
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(wave.HeardSamples(heard));
    }
    {
        CWaveOut wave(std::make_unique<CLateDevice>(1h, 2h));
        ASSERT_TRUE(wave.Prepare(sound.data(), uint32_t(sound.size())));
        wave.Play();
        std::this_thread::sleep_for(1900ms);
        EXPECT_TRUE(wave.HeardSamples(heard));
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(wave.HeardSamples(heard));
    }
}

// Between its reports the device's clock runs on at the sample rate, never
// past what the device had taken by the last one: a device that stalls
// stops the clock there.
TEST(WaveOut, TheClockNeverPassesWhatTheDeviceTook)
{
    const auto now = SteadyClock::now();
    struct Case
    {
        CHeardStamp Stamp;
        uint32_t Low, High;
    };
    const Case cases[] = {
        {{1000, 1256, now - 2s}, 1256, 1256},  // stalled for 2 s
        {{1000, 1256, now - 10ms}, 1110, 1256},  // 110 samples on
        {{1000, 50000, now - 100ms}, 2102, 2300},  // 1102 on, far from the cap
        {{1000, 1256, now + 1s}, 1000, 1000},  // a report from the future
    };
    for (const Case& c : cases) {
        const uint32_t heard = c.Stamp.Now();
        EXPECT_GE(heard, c.Low);
        EXPECT_LE(heard, c.High);
    }
}

namespace {

// What reached the speaker over one play of `sound`, from Play to 1.2 s after
// its end and Stop, recorded from the monitor of the null sink `sink`.
struct CHeardPlay
{
    bool PlayedOut = false;  // the clock told the end within 3.5 s
    size_t Samples = 0;  // recorded
    int Low = 0, High = 0;
    int LargestStep = 0;  // between two samples
};

CHeardPlay PlayAndRecord(CWaveOut& wave, const std::vector<uint8_t>& sound, const char* sink)
{
    CHeardPlay play;
    if (!wave.Prepare(sound.data(), uint32_t(sound.size())))
        return play;
    // Long enough for a late start on a busy machine.
    const std::string command = "timeout -s INT 5.5 parec --device=" + std::string(sink)
        + ".monitor --format=s16le --rate=11025 --channels=1 --raw";
    std::FILE* recorder = ::popen(command.c_str(), "r");
    if (recorder == nullptr)
        return play;
    std::vector<int16_t> recorded;
    std::atomic<bool> recording = false;
    std::thread reader([&] {
        int16_t samples[1024];
        size_t n = 0;
        while ((n = std::fread(samples, sizeof samples[0], 1024, recorder)) > 0) {
            recorded.insert(recorded.end(), samples, samples + n);
            recording = true;
        }
    });
    // The sound starts once the recorder hears, and a little silence.
    for (int i = 0; i < 300 && !recording; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);
    wave.Play();
    uint32_t heard = 0;
    for (int i = 0; i < 350 && (i < 10 || wave.HeardSamples(heard)); ++i)
        std::this_thread::sleep_for(10ms);
    play.PlayedOut = !wave.HeardSamples(heard);
    std::this_thread::sleep_for(1200ms);
    wave.Stop();
    reader.join();
    ::pclose(recorder);

    play.Samples = recorded.size();
    if (recorded.empty())
        return play;
    const auto [low, high] = std::minmax_element(recorded.begin(), recorded.end());
    play.Low = *low;
    play.High = *high;
    for (size_t i = 1; i < recorded.size(); ++i)
        play.LargestStep = std::max(play.LargestStep, std::abs(int(recorded[i]) - int(recorded[i - 1])));
    return play;
}

}  // namespace

// Through a sound server (tests/shell/with_sound_server.sh starts a private
// PipeWire one and names its null sink in QUENLO_TEST_SINK), on its
// PulseAudio and ALSA paths, what reaches the speaker is recorded from the
// sink's monitor: a tone that ends on a loud sample, heard whole, then
// silence for 1 s and after Stop, with neither a jump at its end nor the
// full-scale negative samples that the server plays for an 8-bit stream run
// dry. Stopped, the device rests (a server's plugin woke with its cycle).
TEST(WaveOutServer, APlayEndsInSilenceWithoutAJumpAndThenRests)
{
    const char* sink = std::getenv("QUENLO_TEST_SINK");
    if (sink == nullptr)
        GTEST_SKIP() << "no private sound server: run under tests/shell/with_sound_server.sh";
    // 0.3 s of 440 Hz that rises from silence over 10 ms and ends on its trough.
    std::vector<uint8_t> tone(3300);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = uint8_t(
            128
            - std::lround(std::min(1.0, double(i) / 110) * 40 * std::cos(2 * M_PI * 440 * (double(i) - 3299) / 11025)));
    for (const char* path : {"alsa", "pulseaudio"}) {
        SCOPED_TRACE(path);
        CScopedEnv driver("SDL_AUDIODRIVER", path);
        const std::vector<std::string> apart = OtherThreads();
        CWaveOut wave;
        ASSERT_TRUE(wave.IsOpen());
        ASSERT_TRUE(wave.Prepare(tone.data(), uint32_t(tone.size())));
        const auto rests = [&](const char* when) {
            const uint64_t before = WakeUps(apart);
            std::this_thread::sleep_for(1500ms);
            EXPECT_LE(WakeUps(apart) - before, 4u + 1u) << when;  // + the sleep's own
        };
        rests("prepared");

        CHeardPlay play = PlayAndRecord(wave, tone, sink);
        // A busy machine can starve the stream once (which clicks too, or
        // holds its end back); a fault shows at every play.
        if (!play.PlayedOut || play.Low <= -25000 || play.LargestStep >= 7000)
            play = PlayAndRecord(wave, tone, sink);
        EXPECT_TRUE(play.PlayedOut) << "played out within 3.5 s";
        ASSERT_GT(play.Samples, size_t(11025 * 3 / 2));
        EXPECT_GT(play.High, 8000) << "the tone was not heard";
        EXPECT_GT(play.Low, -25000);
        EXPECT_LT(play.LargestStep, 7000);

        rests("stopped");
    }
}
