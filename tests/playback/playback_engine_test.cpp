// The playback engine's frame rules, on a fake clock, timer and sound output
// and a picture that logs what it is asked: "D2" decodes entry 2, "K2" brings
// the picture to entry 2 by a replay, "S2" shows it (entry 2 current), "B1"
// and "B0" set the buttons for playing and stopped. Every tick is fired by
// hand, so nothing here sleeps.
#include <gtest/gtest.h>

#include <string>

#include "playback/playback_engine.h"
#include "tests/support/playback_support.h"

namespace {

class CLogPicture : public IPlaybackPicture
{
public:
    void DecodeEntry(uint32_t index) override { Add('D', index); }
    void SeekEntry(uint32_t index) override { Add('K', index); }
    void ShowPosition() override { Add('S', Engine->Position()); }
    void SetPlayingButtons(bool playing) override { Add('B', playing ? 1 : 0); }
    std::string Take() { return std::exchange(Log, {}); }

    const CPlaybackEngine* Engine = nullptr;
    std::string Log;

private:
    void Add(char what, uint32_t n)
    {
        if (!Log.empty())
            Log += ' ';
        Log += what + std::to_string(n);
    }
};

class CEngineRun
{
public:
    explicit CEngineRun(const std::vector<uint8_t>& bytes) : m_file(bytes, "clip.vid")
    {
        EXPECT_EQ(Movie.Load(m_file.CPath()).Status, VidLoadStatus::Ok);
        Picture.Engine = &Engine;
        Sound.Now = &Now;
    }
    // The pending timer fires at `now` and its tick is delivered.
    void FireAt(uint32_t now)
    {
        Now = now;
        EXPECT_TRUE(Timer.Pending);
        Timer.Pending = false;
        Engine.OnTick();
    }
    const uint8_t* Track() const { return Movie.SoundTrack().Data; }
    uint32_t TrackLength() const { return Movie.SoundTrack().Length; }

    uint32_t Now = 1000;  // ms
    CFakeTimer Timer;
    CFakeSound Sound;
    CLogPicture Picture;

private:
    TempFile m_file;

public:
    CVidMovie Movie;
    CPlaybackEngine Engine {Movie, Picture, {[this] { return Now; }, &Timer, &Sound}};
};

using Delays = std::vector<uint32_t>;
using Calls = std::vector<SoundCall>;

}  // namespace

// Entry 1 lasts 50 ms from 450 ms (551 samples) or 33.6 ms, two ticks (370);
// entry 2 ends 300 ms after it. A late tick passes over a frame with at most
// 40 ms left; a tick on time (at most 5 ms after the frame's start) shows it.
TEST(PlaybackEngine, TheFrameRuleIsForLateTicks)
{
    struct Case
    {
        uint16_t Samples;  // of entry 1
        uint32_t At;  // ms of the tick
        const char* Log;
        uint32_t Delay;
    };
    const Case cases[] = {
        {551, 1470, "D1 D2 S2", 330},  // 20 ms late, 30 ms left
        {551, 1460, "D1 D2 S2", 340},  // 40 ms left
        {551, 1459, "D1 S1", 41},  // 41 ms left
        {370, 1450, "D1 S1", 33},  // on time
        {370, 1455, "D1 S1", 28},  // 5 ms after its start: on time
        {370, 1456, "D1 D2 S2", 327},  // late, 27 ms left
        {551, 1510, "D1 D2 S2", 290},  // its time is over
    };
    for (const Case& c : cases) {
        CEngineRun run(MarkerMovie({4962, c.Samples, 3307, 1000}));
        run.Engine.Start(true);
        EXPECT_EQ(run.Picture.Take(), "D0 S0 B1");
        EXPECT_EQ(run.Timer.Delays, Delays {450});
        run.FireAt(c.At);
        EXPECT_EQ(run.Picture.Take(), c.Log) << c.Samples << " samples, tick at " << c.At;
        EXPECT_EQ(run.Timer.Delays.back(), c.Delay) << c.Samples << " samples, tick at " << c.At;
        EXPECT_TRUE(run.Engine.IsPlaying());
    }
}

// A timer that fires exactly when asked, on the steady clock or on a sound
// clock running at the sample rate: every frame is shown, each on time.
TEST(PlaybackEngine, EveryFrameOfTwoTicksOrOneIsShownOnTime)
{
    for (const uint16_t samples : {uint16_t(370), uint16_t(185)}) {
        for (const double rate : {0.0, 11.025}) {
            constexpr uint32_t kFrames = 60;
            CEngineRun run(EvenMovie(kFrames, samples));
            run.Sound.SamplesPerMs = rate;
            run.Engine.Start(true);
            run.Picture.Take();
            for (uint32_t k = 1; k < kFrames; ++k) {
                run.FireAt(run.Now + run.Timer.Delays.back());
                EXPECT_EQ(run.Picture.Take(), "D" + std::to_string(k) + " S" + std::to_string(k))
                    << samples << " samples a frame, rate " << rate;
            }
            run.FireAt(run.Now + run.Timer.Delays.back());
            EXPECT_FALSE(run.Engine.IsPlaying());
        }
    }
}

TEST(PlaybackEngine, ALateTickDecodesEveryFrameWhoseTimeHasPassedAndEnds)
{
    CEngineRun run(MarkerMovie({500, 500, 500, 500}));
    run.Engine.Start(true);
    run.Picture.Take();
    run.Sound.Take();
    run.FireAt(60000);
    EXPECT_EQ(run.Picture.Take(), "D1 D2 D3 D3 S3 B0");  // the last once more to show it
    EXPECT_FALSE(run.Engine.IsPlaying());
    EXPECT_EQ(run.Sound.Take(), Calls {{'S'}});
    EXPECT_EQ(run.Timer.Delays, Delays {45});
    // Play again starts from the first frame, with the sound from 0.
    run.Engine.PlayOrPause();
    EXPECT_EQ(run.Picture.Take(), "D0 S0 B1");
    EXPECT_EQ(run.Sound.Take(), (Calls {{'P', run.Track(), 2000}, {'p'}}));
}

// Each frame lasts one second: entry 1 spans 1000 to 2000 ms.
TEST(PlaybackEngine, PauseAndResumeShowTheFrameAgainWithItsSound)
{
    CEngineRun run(MarkerMovie({11025, 11025, 11025, 11025}));
    run.Engine.PlayOrPause();
    run.FireAt(2000);
    run.Now = 2400;
    run.Engine.PlayOrPause();
    EXPECT_EQ(run.Picture.Take(), "D0 S0 B1 D1 S1 B0");
    EXPECT_FALSE(run.Engine.IsPlaying());
    EXPECT_FALSE(run.Timer.Pending);
    run.Sound.Take();
    // A tick still queued from before the pause changes nothing.
    run.Engine.OnTick();
    EXPECT_EQ(run.Picture.Take(), "");

    run.Now = 9000;
    run.Engine.PlayOrPause();
    EXPECT_EQ(run.Picture.Take(), "D1 S1 B1");
    EXPECT_EQ(run.Sound.Take(), (Calls {{'P', run.Track() + 11025, run.TrackLength() - 11025}, {'p'}}));
    EXPECT_EQ(run.Timer.Delays, (Delays {1000, 1000, 1000}));
    // The clock base is 8000: entry 2 is due at 10000 and held to 11000.
    run.FireAt(10000);
    EXPECT_EQ(run.Picture.Take(), "D2 S2");
    EXPECT_EQ(run.Timer.Delays.back(), 1000u);
}

TEST(PlaybackEngine, LoopRestartsAtOnceAndLeavesTheButtons)
{
    CEngineRun run(MarkerMovie({1000, 1000}));
    run.Engine.SetLoop(true);
    run.Engine.PlayOrPause();
    run.Picture.Take();
    run.Sound.Take();
    run.FireAt(1090);
    run.FireAt(1181);
    EXPECT_EQ(run.Picture.Take(), "D1 S1 D1 S1 D0 S0");
    EXPECT_TRUE(run.Engine.IsPlaying());
    EXPECT_EQ(run.Sound.Take(), (Calls {{'S'}, {'P', run.Track(), 2000}, {'p'}}));
    EXPECT_EQ(run.Timer.Delays, (Delays {90, 91, 90}));
    // Without loop the same end stops.
    run.Engine.SetLoop(false);
    run.FireAt(1271);
    run.FireAt(1362);
    EXPECT_EQ(run.Picture.Take(), "D1 S1 D1 S1 B0");
    EXPECT_FALSE(run.Engine.IsPlaying());
}

TEST(PlaybackEngine, AdvanceAndMoveBackWrapAndReplay)
{
    CEngineRun run(MarkerMovie({1, 1, 1, 1}, false));
    for (int i = 0; i < 4; ++i)
        run.Engine.Advance();
    EXPECT_EQ(run.Picture.Take(), "D1 S1 D2 S2 D3 S3 D0 S0");
    for (int i = 0; i < 5; ++i)
        run.Engine.MoveBack();
    EXPECT_EQ(run.Picture.Take(), "K3 S3 K2 S2 K1 S1 K0 S0 K3 S3");
    EXPECT_EQ(run.Timer.Delays, Delays {});
    EXPECT_EQ(run.Sound.Take(), Calls {});

    // While playing, only the ticks move.
    run.Engine.PlayOrPause();
    run.Picture.Take();
    run.Engine.Advance();
    run.Engine.MoveBack();
    EXPECT_EQ(run.Picture.Take(), "");
}

TEST(PlaybackEngine, WithoutFramesNothingPlaysOrMovesAndOneFrameStaysStopped)
{
    CEngineRun none(VidBytes::Header(0, 8, 8).Bytes);
    none.Engine.PlayOrPause();
    none.Engine.Advance();
    none.Engine.MoveBack();
    none.Engine.Seek(0);
    EXPECT_FALSE(none.Engine.IsPlaying());
    EXPECT_EQ(none.Picture.Take(), "");

    CEngineRun one(MarkerMovie({500}));
    one.Engine.PlayOrPause();
    EXPECT_EQ(one.Picture.Take(), "D0 S0");
    EXPECT_FALSE(one.Engine.IsPlaying());
    EXPECT_EQ(one.Timer.Delays, Delays {});
    EXPECT_EQ(one.Sound.Take(), Calls {});
}

TEST(PlaybackEngine, SoundOffSilencesAtOnceAndOnWaitsForTheNextStart)
{
    CEngineRun run(MarkerMovie({1000, 1000, 1000}));
    run.Engine.PlayOrPause();
    run.Sound.Take();
    run.Engine.SetSoundOn(false);
    EXPECT_EQ(run.Sound.Take(), Calls {{'S'}});
    run.Engine.SetSoundOn(true);
    run.FireAt(1090);
    EXPECT_EQ(run.Sound.Take(), Calls {});
    run.Engine.PlayOrPause();
    run.Engine.PlayOrPause();
    EXPECT_EQ(run.Sound.Take(), (Calls {{'S'}, {'P', run.Track() + 1000, 2000}, {'p'}}));
}

// A seek while playing goes on from the new frame with its sound; stopped,
// it only shows the frame.
TEST(PlaybackEngine, SeekShowsTheEntryAndPlayGoesOnFromIt)
{
    CEngineRun run(MarkerMovie({11025, 11025, 11025, 11025}));
    run.Engine.Seek(2);
    EXPECT_EQ(run.Picture.Take(), "K2 S2");
    EXPECT_EQ(run.Sound.Take(), Calls {});
    run.Engine.Seek(4);
    EXPECT_EQ(run.Picture.Take(), "");

    run.Engine.Seek(0);
    run.Engine.PlayOrPause();
    run.Picture.Take();
    run.Sound.Take();
    run.Now = 1500;
    run.Engine.Seek(2);
    EXPECT_EQ(run.Picture.Take(), "K2 S2");
    EXPECT_EQ(run.Sound.Take(), (Calls {{'S'}, {'P', run.Track() + 22050, 22050}, {'p'}}));
    EXPECT_TRUE(run.Engine.IsPlaying());
    // Entry 2 is held for its whole second from the seek.
    EXPECT_EQ(run.Timer.Delays, (Delays {1000, 1000}));
    run.FireAt(2500);
    EXPECT_EQ(run.Picture.Take(), "D3 S3");
}
