// The message loop: pre-filter order, idle passes, modal loops, the quit
// code; and Run's whole life of the main window.
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include "app/run.h"
#include "tests/gui/gui_support.h"
#include "vid/load_messages.h"

namespace {

// Event types from QEvent::User up are left to applications, so this one can't be mistaken for an
// event Qt sends by itself.
constexpr QEvent::Type kPing = QEvent::Type(QEvent::User + 100);

// Several filters can write to one log, so the order of names in it shows who was asked first. The
// log is held by reference and must outlive the filter.
struct CRecordingFilter : IMessagePreFilter
{
    CRecordingFilter(std::vector<int>& log, int name, bool consume) : m_log(log), m_name(name), m_consume(consume) { }
    bool PreFilter(QObject*, QEvent* event) override
    {
        // Anything but a ping passes unlogged, which keeps Qt's own events out of the expected
        // logs.
        if (event->type() != kPing)
            return false;
        m_log.push_back(m_name);
        return m_consume;
    }
    std::vector<int>& m_log;
    int m_name;
    bool m_consume;
};

struct CCountingIdle : IIdleHandler
{
    bool OnIdlePass() override
    {
        ++m_passes;
        return false;
    }
    int m_passes = 0;
};

// Counts the pings it receives.
class CTarget : public QObject
{
public:
    // QObject::event() hands events of user types to customEvent, so a ping that a filter consumed
    // is never counted here.
    void customEvent(QEvent* event) override
    {
        if (event->type() == kPing)
            ++m_pings;
    }
    int m_pings = 0;
};

// The event queue takes ownership, so the event must come from new. It is delivered later, by a
// running loop or by sendPostedEvents.
void Post(QObject* target) { QCoreApplication::postEvent(target, new QEvent(kPing)); }

}  // namespace

class MainLoopTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { g_module.Init(); }

    void PreFiltersLastAddedFirst()
    {
        CMainLoop loop;
        std::vector<int> log;
        // The filter added last consumes. The first ping therefore logs 2 alone: filter 1 is not
        // asked and the target gets nothing.
        CRecordingFilter first(log, 1, false), second(log, 2, true);
        loop.AddPreFilter(&first);
        loop.AddPreFilter(&second);
        CTarget target;
        Post(&target);
        // Delivers what is queued for this one target at once, so the test needs no running loop.
        QCoreApplication::sendPostedEvents(&target);
        QCOMPARE(log, std::vector<int>({2}));
        QCOMPARE(target.m_pings, 0);

        // With the consumer gone, the next ping reaches filter 1, which lets it through: the log
        // grows to {2, 1} and the target counts 1.
        loop.RemovePreFilter(&second);
        Post(&target);
        QCoreApplication::sendPostedEvents(&target);
        QCOMPARE(log, std::vector<int>({2, 1}));
        QCOMPARE(target.m_pings, 1);
    }

    void IdlePassesAndTheirRearming()
    {
        CMainLoop loop;
        CCountingIdle a, b;
        loop.AddIdle(&a);
        loop.AddIdle(&b);
        CTarget target;
        QWindow window;
        window.resize(100, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int afterStart = 0, afterMoves = 0, afterPings = 0;
        // Each of the three timers first notes the pass count and then acts, so the difference
        // between two notes is what the earlier action caused: afterMoves against afterStart for
        // the mouse moves, afterPings against afterMoves for the message.
        QTimer::singleShot(50, [&] {
            afterStart = a.m_passes;
            for (int i = 0; i < 10; ++i)
                QTest::mouseMove(&window, QPoint(10 + i, 10 + i));
        });
        QTimer::singleShot(150, [&] {
            afterMoves = a.m_passes;
            Post(&target);
        });
        QTimer::singleShot(250, [&] {
            afterPings = a.m_passes;
            // The argument of PostQuit is what Run returns, so 7 must come out below.
            loop.PostQuit(7);
        });
        QCOMPARE(loop.Run(), 7);
        QVERIFY(afterStart >= 1);
        // Neither the ten mouse moves nor Qt's own timers re-arm; the one
        // posted message does, once.
        QCOMPARE(afterMoves, afterStart);
        QCOMPARE(afterPings, afterMoves + 1);
        // Both handlers get every pass, though the first one returned false.
        QCOMPARE(b.m_passes, a.m_passes);
        QCOMPARE(target.m_pings, 1);
    }

    void ModalLoopsGetNoIdlePassesNorPreFilters()
    {
        CMainLoop loop;
        CCountingIdle idle;
        std::vector<int> log;
        CRecordingFilter filter(log, 1, false);
        loop.AddIdle(&idle);
        loop.AddPreFilter(&filter);
        CTarget target;
        int passesWhenOpened = -1, passesBeforeClose = -1, pingsInModal = 0;
        // Opening the dialog from a timer puts exec() inside the running main loop, so this is a
        // real nested loop.
        QTimer::singleShot(20, [&] {
            QDialog dialog;
            // Both inner timers are set before exec(), which doesn't return until the second one
            // accepts the dialog.
            QTimer::singleShot(20, [&] {
                passesWhenOpened = idle.m_passes;
                Post(&target);
                Post(&target);
            });
            QTimer::singleShot(120, [&] {
                passesBeforeClose = idle.m_passes;
                pingsInModal = target.m_pings;
                dialog.accept();
            });
            dialog.exec();
            // Quitting comes after the dialog has closed, so the request meets the main loop and
            // not the nested one.
            loop.PostQuit(1);
        });
        QCOMPARE(loop.Run(), 1);
        QCOMPARE(passesBeforeClose, passesWhenOpened);
        QCOMPARE(pingsInModal, 2);  // posted messages still arrive
        // The filter stayed added all along, yet neither ping was shown to it.
        QVERIFY(log.empty());
    }

    void CommandLineTail()
    {
        const char* none[] = {"quenlo"};
        // The leading :: is needed because this slot has the same name and would hide the function
        // under test.
        QCOMPARE(::CommandLineTail(1, none), std::string());
        // The program name is dropped and the rest is joined with single blanks. Quotes inside an
        // argument are kept.
        const char* several[] = {"quenlo", "My", "Movie.vid", "\"x\""};
        QCOMPARE(::CommandLineTail(4, several), std::string("My Movie.vid \"x\""));
    }

    void RunEndsWithOneAfterANormalClose()
    {
        TempFile movie(StripeMovie(2, 8, 8), "clip.vid");
        QString titleShown;
        // The movie opens once the window is shown: closed once it has.
        QTimer poll;
        QElapsedTimer waited;
        waited.start();
        // Run blocks until the window is closed, so the looking and the closing must happen in a
        // timer that fires within it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* frame = qobject_cast<CPlayerFrame*>(top)) {
                    titleShown = frame->windowTitle();
                    // The bare title means no movie yet. After five seconds the window is closed
                    // anyway, so a movie that never opens fails the title check instead of hanging
                    // the test.
                    if (titleShown != "Quenlo" || waited.elapsed() > 5000) {
                        // Stopped before closing, so no later tick closes the window a second
                        // time.
                        poll.stop();
                        frame->close();
                    }
                }
            }
        });
        poll.start(20);
        QCOMPARE(Run("\"" + movie.Path() + "\""), 1);
        QCOMPARE(titleShown, "Quenlo - " + QString::fromStdString(FileNameFromPath(movie.Path())) + " - 1 / 2");
        // Run must not leave the module pointing to a loop that has ended.
        QVERIFY(g_module.CurrentLoop() == nullptr);
    }
};

QTEST_MAIN(MainLoopTest)
#include "main_loop_test.moc"
