// The playback engine with a fake clock, timer and sound output: every tick
// is fired by hand, so nothing here sleeps.
#include <QAction>
#include <QEventLoop>
#include <QTimer>
#include <QSignalSpy>

#include "res/resource.h"
#include "tests/gui/gui_support.h"
#include "tests/support/playback_support.h"
#include "tests/support/wake_ups.h"

namespace {

// Frame numbers of the titles set, in order (0: the title without a movie).
// Qt reports only changes, so the fixture blanks the title before each
// action to see every UpdateTitle.
class CTitleLog : public QObject
{
public:
    static constexpr const char* kBlank = "-";

    explicit CTitleLog(QWidget* window) { window->installEventFilter(this); }
    std::vector<int> Take() { return std::exchange(Numbers, {}); }

    std::vector<int> Numbers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowTitleChange) {
            const QString title = static_cast<QWidget*>(watched)->windowTitle();
            if (title == kBlank)
                return false;
            const qsizetype slash = title.lastIndexOf(" / ");
            const qsizetype dash = title.lastIndexOf(" - ", slash);
            Numbers.push_back(slash < 0 ? 0 : title.mid(dash + 3, slash - dash - 3).toInt());
        }
        return false;
    }
};

QRgb PaletteA() { return qRgb(10 << 2, 20 << 2, 30 << 2); }
QRgb PaletteB() { return qRgb(40 << 2, 50 << 2, 60 << 2); }

// A loaded movie in a shown main window that plays on fakes.
class CPlayback : public CPlayerFixture
{
public:
    explicit CPlayback(const std::vector<uint8_t>& bytes) : m_file(bytes, "clip.vid")
    {
        Frame->SetPlaybackServices({[this] { return Now; }, &Timer, &Sound});
        Sound.Now = &Now;
        Show();
        Frame->LoadMovieFile("clip.vid", m_file.Path());
        Titles.Take();
    }
    // The fakes must outlive the frame.
    ~CPlayback() { Frame.reset(); }

    void Command(uint16_t id)
    {
        Frame->setWindowTitle(CTitleLog::kBlank);
        Frame->CommandAction(id)->trigger();
    }
    // The pending timer fires: its client posts the tick, the loop delivers it.
    void Fire()
    {
        Timer.Pending = false;
        StaleTick();
    }
    // A tick that was still queued: posted and delivered, no timer involved.
    void StaleTick()
    {
        Frame->setWindowTitle(CTitleLog::kBlank);
        Frame->OnTimer(42);
        QCoreApplication::sendPostedEvents(Frame.get(), WM_PLAYBACK_TICK);
    }
    uint8_t Pixel(int p) const
    {
        return Frame->View().Surface().Bits()[(p / kSide) * Frame->View().Surface().Stride() + p % kSide];
    }
    QRgb Colour0() const
    {
        const RGBQUAD c = Frame->View().Surface().ColorTable()[0];
        return qRgb(c.rgbRed, c.rgbGreen, c.rgbBlue);
    }
    bool PlayChecked() const { return Frame->CommandAction(ID_PLAY)->isChecked(); }
    bool AdvanceEnabled() const { return Frame->CommandAction(ID_ADVANCE)->isEnabled(); }
    const uint8_t* Track() const { return Frame->Movie().SoundTrack().Data; }
    uint32_t TrackLength() const { return Frame->Movie().SoundTrack().Length; }
    uint64_t Start(uint32_t index) const { return Frame->Movie().Frames()[index].Start; }

    uint32_t Now = 1000;  // ms
    CFakeTimer Timer;
    CFakeSound Sound;
    CTitleLog Titles {Frame.get()};

private:
    TempFile m_file;
};

}  // namespace

using Delays = std::vector<uint32_t>;
using Numbers = std::vector<int>;
using Calls = std::vector<SoundCall>;

class PlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_module.Init(); }

    void WithoutFramesNothingPlaysOrMoves()
    {
        for (const bool load : {false, true}) {
            CPlayback p(VidBytes::Header(0, 320, 200).Bytes);
            if (!load)
                p.Frame->LoadMovieFile("none.vid", "/nonexistent/none.vid");
            p.Titles.Take();
            for (uint16_t id : {ID_PLAY, ID_ADVANCE, ID_MOVE_BACK})
                p.Command(id);
            QVERIFY(!p.Frame->IsPlaying());
            QCOMPARE(p.Titles.Take(), Numbers {});
            QCOMPARE(p.Timer.Delays, Delays {});
            QCOMPARE(p.Sound.Take(), Calls {});
        }
    }

    void AOneFrameMovieIsShownAndStaysStopped()
    {
        CPlayback p(MarkerMovie({500}));
        p.Command(ID_PLAY);
        QCOMPARE(p.Titles.Take(), Numbers {1});
        QVERIFY(!p.Frame->IsPlaying());
        QVERIFY(!p.PlayChecked());
        QVERIFY(p.AdvanceEnabled());
        QCOMPARE(p.Timer.Delays, Delays {});
        QCOMPARE(p.Sound.Take(), Calls {});
    }

    // Frames end at 450, 500, 800 and 890 ms.
    void ALateNextFrameIsDecodedButNotShown()
    {
        CPlayback p(MarkerMovie({4962, 551, 3307, 1000}));
        p.Command(ID_PLAY);
        QVERIFY(p.Frame->IsPlaying());
        QVERIFY(p.PlayChecked());
        QVERIFY(!p.AdvanceEnabled());
        QCOMPARE(p.Sound.Take(), (Calls {{'P', p.Track(), 9820}, {'p'}}));
        QCOMPARE(p.Timer.Delays, Delays {450});

        // 470 ms: frame 2 has 30 ms left, frame 3 is shown until 800 ms.
        p.Now = 1470;
        p.Fire();
        QCOMPARE(p.Titles.Take(), (Numbers {1, 3}));
        QCOMPARE(p.Pixel(1), uint8_t(1));
        QCOMPARE(p.Pixel(2), uint8_t(2));
        QCOMPARE(p.Timer.Delays, (Delays {450, 330}));

        p.Now = 1800;
        p.Fire();
        QCOMPARE(p.Timer.Delays, (Delays {450, 330, 90}));
        // The tick at the last frame's end shows it again and ends the movie.
        p.Now = 1890;
        p.Fire();
        QCOMPARE(p.Titles.Take(), (Numbers {4, 4}));
        QVERIFY(!p.Frame->IsPlaying());
        QVERIFY(!p.PlayChecked());
        QVERIFY(p.AdvanceEnabled());
        QCOMPARE(p.Sound.Take(), Calls {{'S'}});

        // Play again starts from the first frame, with the sound from 0.
        p.Now = 5000;
        p.Command(ID_PLAY);
        QCOMPARE(p.Titles.Take(), Numbers {1});
        QCOMPARE(p.Pixel(3), uint8_t(0));
        QCOMPARE(p.Sound.Take(), (Calls {{'P', p.Track(), 9820}, {'p'}}));
        QCOMPARE(p.Timer.Delays.back(), 450u);
    }

    // Frame 2 ends at 500 ms: at 460 ms it has 40 ms left, at most 40, so it
    // is decoded but not shown; at 459 ms it has 41 and is shown.
    void TheFrameRuleAtExactlyFortyMsLeft()
    {
        struct Case
        {
            uint32_t At;
            Numbers Shown;
            uint32_t Delay;
        };
        for (const Case& c : {Case {1460, {1, 3}, 340}, Case {1459, {1, 2}, 41}}) {
            CPlayback p(MarkerMovie({4962, 551, 3307, 1000}));
            p.Command(ID_PLAY);
            p.Now = c.At;
            p.Fire();
            QCOMPARE(p.Titles.Take(), c.Shown);
            QCOMPARE(p.Timer.Delays.back(), c.Delay);
        }
    }

    void ALateTickDecodesEveryFrameWhoseTimeHasPassed()
    {
        CPlayback p(MarkerMovie({500, 500, 500, 500}));
        p.Command(ID_PLAY);
        p.Now = 60000;
        p.Fire();
        QCOMPARE(p.Titles.Take(), (Numbers {1, 4}));
        for (int k = 1; k < 4; ++k)
            QCOMPARE(p.Pixel(k), uint8_t(k));
        QVERIFY(!p.Frame->IsPlaying());
        QCOMPARE(p.Timer.Delays, Delays {45});
    }

    // Each frame lasts one second: frame 2 spans 1000 to 2000 ms.
    void PauseAndResumeShowTheFrameAgainWithItsSound()
    {
        CPlayback p(MarkerMovie({11025, 11025, 11025, 11025}));
        p.Command(ID_PLAY);
        p.Now = 2000;
        p.Fire();
        QCOMPARE(p.Timer.Delays, (Delays {1000, 1000}));
        p.Now = 2400;
        p.Command(ID_PLAY);
        QVERIFY(!p.Frame->IsPlaying());
        QVERIFY(!p.Timer.Pending);
        QCOMPARE(p.Titles.Take(), (Numbers {1, 2}));
        p.Sound.Take();

        // A tick still queued from before the pause changes nothing.
        p.StaleTick();
        QCOMPARE(p.Titles.Take(), Numbers {});
        QCOMPARE(p.Timer.Delays.size(), size_t(2));

        p.Now = 9000;
        p.Command(ID_PLAY);
        QCOMPARE(p.Titles.Take(), Numbers {2});
        QCOMPARE(p.Timer.Delays, (Delays {1000, 1000, 1000}));
        QCOMPARE(p.Sound.Take(), (Calls {{'P', p.Track() + 11025, p.TrackLength() - 11025}, {'p'}}));
        // The clock base is 8000: frame 3 is due at 10000 and held to 11000.
        p.Now = 10000;
        p.Fire();
        QCOMPARE(p.Titles.Take(), Numbers {3});
        QCOMPARE(p.Timer.Delays.back(), 1000u);
    }

    void LoopRestartsAtOnceAndLeavesTheButtons()
    {
        CPlayback p(MarkerMovie({1000, 1000}));
        p.Command(ID_LOOP_VIDEO);
        p.Command(ID_PLAY);
        p.Sound.Take();
        QSignalSpy toggles(p.Frame->CommandAction(ID_PLAY), &QAction::toggled);
        p.Now = 1090;
        p.Fire();
        p.Now = 1181;
        p.Fire();
        QCOMPARE(p.Titles.Take(), (Numbers {1, 2, 2, 1}));
        QVERIFY(p.Frame->IsPlaying());
        QCOMPARE(toggles.count(), 0);
        QVERIFY(p.PlayChecked());
        QVERIFY(!p.AdvanceEnabled());
        QCOMPARE(p.Sound.Take(), (Calls {{'S'}, {'P', p.Track(), 2000}, {'p'}}));
        QCOMPARE(p.Timer.Delays, (Delays {90, 91, 90}));
    }

    void SoundOffSilencesAtOnceAndOnWaitsForTheNextStart()
    {
        CPlayback p(MarkerMovie({1000, 1000, 1000}));
        p.Command(ID_PLAY);
        p.Sound.Take();
        p.Command(ID_SOUND);
        QCOMPARE(p.Sound.Take(), Calls {{'S'}});
        p.Command(ID_SOUND);
        p.Now = 1090;
        p.Fire();
        QCOMPARE(p.Sound.Take(), Calls {});
        p.Command(ID_PLAY);
        p.Command(ID_PLAY);
        QCOMPARE(p.Sound.Take(), (Calls {{'S'}, {'P', p.Track() + 1000, 2000}, {'p'}}));

        // Off from the start: the pictures play alone.
        p.Command(ID_PLAY);
        p.Command(ID_SOUND);
        p.Sound.Take();
        p.Command(ID_PLAY);
        QVERIFY(p.Frame->IsPlaying());
        QCOMPARE(p.Sound.Take(), Calls {});
    }

    void AdvanceAndMoveBackWrapAndReplayFromTheStart()
    {
        CPlayback p(MarkerMovie({1, 1, 1, 1}, false));
        for (int i = 0; i < 4; ++i)
            p.Command(ID_ADVANCE);
        QCOMPARE(p.Titles.Take(), (Numbers {2, 3, 4, 1}));
        QCOMPARE(p.Pixel(3), uint8_t(0));

        // From the first frame back to the last: every frame, in order.
        struct Step
        {
            int Number;
            uint8_t Pixels[4];
            QRgb Colour;
        };
        const Step steps[] = {
            {4, {0, 1, 2, 3}, PaletteB()}, {3, {0, 1, 2, 0}, PaletteB()}, {2, {0, 1, 0, 0}, PaletteA()},
            {1, {0, 0, 0, 0}, PaletteA()}, {4, {0, 1, 2, 3}, PaletteB()},
        };
        for (const Step& s : steps) {
            p.Command(ID_MOVE_BACK);
            QCOMPARE(p.Titles.Take(), Numbers {s.Number});
            for (int k = 0; k < 4; ++k)
                QCOMPARE(p.Pixel(k), s.Pixels[k]);
            QCOMPARE(p.Colour0(), s.Colour);
        }
        QCOMPARE(p.Timer.Delays, Delays {});

        // While playing, only the ticks move.
        p.Command(ID_PLAY);
        p.Titles.Take();
        p.Command(ID_ADVANCE);
        p.Command(ID_MOVE_BACK);
        QCOMPARE(p.Titles.Take(), Numbers {});
    }

    // A device whose clock runs 0.1% fast or slow, or that starts late, under
    // a timer that fires exactly when asked on the steady clock: each frame
    // is shown when the listener hears its first sample, none is skipped,
    // and a 10-minute movie ends when its sound does. (On the steady clock
    // alone the last frames would come 0.6 s off.) A tick lands up to 0.1%
    // of a frame late on a fast device; nothing adds up. Frames of one or two
    // ticks are each shown too.
    void PicturesFollowTheDevicesClock_data()
    {
        QTest::addColumn<double>("rate");  // samples heard per steady ms
        QTest::addColumn<uint32_t>("startDelay");  // ms from Play to the first sample heard
        QTest::addColumn<uint16_t>("samples");  // of each frame
        QTest::newRow("0.1% fast") << 11.025 * 1.001 << 0u << uint16_t(55125);  // 5 s
        QTest::newRow("0.1% slow") << 11.025 * 0.999 << 0u << uint16_t(55125);
        QTest::newRow("starts 80 ms late") << 11.025 << 80u << uint16_t(55125);
        QTest::newRow("slow and 250 ms late") << 11.025 * 0.999 << 250u << uint16_t(55125);
        // Frames of 2 ticks and of 1 (30 and 59.6 a second) are shorter
        // than the 40 ms of the rule for late ticks: on time, each is shown.
        QTest::newRow("2 ticks a frame") << 11.025 << 0u << uint16_t(370);
        QTest::newRow("1 tick a frame, slow") << 11.025 * 0.999 << 0u << uint16_t(185);
    }
    void PicturesFollowTheDevicesClock()
    {
        QFETCH(double, rate);
        QFETCH(uint32_t, startDelay);
        QFETCH(uint16_t, samples);
        constexpr int kFrames = 120;
        const uint16_t kSamples = samples;
        CPlayback p(EvenMovie(kFrames, kSamples));
        p.Sound.SamplesPerMs = rate;
        p.Sound.StartDelay = startDelay;
        const double playAt = p.Now;
        p.Command(ID_PLAY);
        QCOMPARE(p.Titles.Take(), Numbers {1});
        const auto heardAt = [&](int frame) { return playAt + startDelay + double(frame) * kSamples / rate; };
        const double tolerance = 2 + 0.001 * kSamples / 11.025;
        int shown = 1;
        while (p.Frame->IsPlaying()) {
            QVERIFY(p.Timer.Pending);
            p.Now += p.Timer.Delays.back();
            p.Fire();
            const Numbers titles = p.Titles.Take();
            if (titles.empty())
                continue;  // early on the device's clock: the frame stays
            QCOMPARE(titles.size(), size_t(1));
            if (!p.Frame->IsPlaying()) {
                QCOMPARE(titles[0], kFrames);
                QVERIFY2(std::abs(p.Now - heardAt(kFrames)) <= tolerance,
                         qPrintable(QString::number(p.Now - heardAt(kFrames))));
                break;
            }
            QCOMPARE(titles[0], shown + 1);
            shown = titles[0];
            const double off = p.Now - heardAt(shown - 1);
            QVERIFY2(off >= -2 && off <= tolerance, qPrintable(QString("frame %1 off by %2 ms").arg(shown).arg(off)));
        }
        QCOMPARE(shown, kFrames);
    }

    // Sound turned off while playing: the steady clock carries on from the
    // device's last reading, without a jump.
    void WithoutSoundTheSteadyClockCarriesOnFromTheDevice()
    {
        CPlayback p(EvenMovie(10, 55125));
        p.Sound.SamplesPerMs = 11.025 * 0.99;  // 1% slow: 50 ms a frame
        p.Command(ID_PLAY);
        // Ticks that come early on the device's clock show nothing.
        for (int fired = 0; p.Titles.Numbers.empty() || p.Titles.Numbers.back() != 5; ++fired) {
            QVERIFY(fired < 8);
            p.Now += p.Timer.Delays.back();
            p.Fire();
        }
        p.Command(ID_SOUND);
        p.Titles.Take();
        // Frame 5 was shown on time by the device; it ends 5 s later.
        QVERIFY(std::abs(int(p.Timer.Delays.back()) - 5000) <= 2);
        for (int k = 6; k <= 8; ++k) {
            p.Now += p.Timer.Delays.back();
            p.Fire();
            QCOMPARE(p.Titles.Take(), Numbers {k});
            QCOMPARE(p.Timer.Delays.back(), 5000u);
        }
    }

    // On its own clock, timer and sound device (SDL's dummy driver here), a
    // player with a movie loaded, then played and paused, rests while its
    // loop waits: at most 3 wake-ups a second over all its threads.
    void ALoadedOrPausedPlayerRests()
    {
        TempFile file(EvenMovie(20, 11025), "clip.vid");
        CPlayerFixture f;
        f.Show();
        f.Frame->LoadMovieFile("clip.vid", file.Path());
        const auto rests = [&](const char* when) {
            QTest::qWait(1000);  // what showing and loading left to do
            QEventLoop loop;
            QTimer::singleShot(2000, &loop, &QEventLoop::quit);
            const uint64_t before = WakeUps({});
            loop.exec();
            const uint64_t woken = WakeUps({}) - before;
            QVERIFY2(woken <= 6 + 2,
                     qPrintable(QString("%1: %2 wake-ups in 2 s").arg(when).arg(woken)));  // + the quit's
        };
        rests("loaded");
        f.Frame->CommandAction(ID_PLAY)->trigger();
        QTest::qWait(300);
        QVERIFY(f.Frame->IsPlaying());
        f.Frame->CommandAction(ID_PLAY)->trigger();
        QVERIFY(!f.Frame->IsPlaying());
        rests("paused");
    }

    // Frames of 65535 + 65535 ticks: from frame 13 on they start past the
    // largest track there is, which is cut there.
    void AFrameStartingPastTheTrackPlaysWithoutSound()
    {
        VidBytes v = VidBytes::Header(14, kSide, kSide, 65535);
        v.Sound({1, 2, 3});
        for (int k = 0; k < 14; ++k)
            v.Frame(3, 65535, {0x80 + kSide * kSide, uint8_t(k)});
        CPlayback p(v.Bytes);
        QCOMPARE(p.TrackLength(), kMaxTrackBytes);
        for (int k = 0; k < 12; ++k)
            p.Command(ID_ADVANCE);
        QVERIFY(p.Start(12) > p.TrackLength());
        p.Command(ID_PLAY);
        QVERIFY(p.Frame->IsPlaying());
        QCOMPARE(p.Sound.Take(), Calls {{'P'}});
    }

    // 33 frames of 65535 ticks (1,099,680 ms each) last 10 hours: frames
    // after 2 h 42 min are timed as well as the first ones.
    void TenHoursAreTimedRight()
    {
        VidBytes v = VidBytes::Header(33, kSide, kSide);
        for (int k = 0; k < 33; ++k)
            v.Frame(3, 65535, {0x80 + kSide * kSide, uint8_t(k)});
        CPlayback p(v.Bytes);
        QCOMPARE(p.Frame->Movie().Frames()[32].End, uint64_t(33) * 65535 * 185);
        // Frame 27 spans sample 322,122,547, where 40 times the offset passes 2^32 a third time.
        for (int k = 0; k < 25; ++k)
            p.Command(ID_ADVANCE);
        p.Titles.Take();
        p.Command(ID_PLAY);
        for (int k = 0; k < 3; ++k) {
            QVERIFY(std::abs(int64_t(p.Timer.Delays.back()) - 1099680) <= 1);
            p.Now += p.Timer.Delays.back();
            p.Fire();
        }
        QCOMPARE(p.Titles.Take(), (Numbers {26, 27, 28, 29}));
    }
};

QTEST_MAIN(PlaybackTest)
#include "playback_test.moc"
