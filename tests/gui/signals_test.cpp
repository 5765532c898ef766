// The player under SIGINT, SIGTERM and SIGHUP: the program itself, run as
// scripts/run runs it, ends within a second as File > Exit would.
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

namespace {

// The signals `pid` has handlers for, from its SigCgt line: the player
// is ready for a signal once it catches all three.
bool Catches(qint64 pid, std::initializer_list<int> signals_)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0)
            continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        for (const int signal : signals_) {
            if ((mask & (1ull << (signal - 1))) == 0)
                return false;
        }
        return true;
    }
    return false;
}

}  // namespace

class SignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void EachSignalEndsThePlayer_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void EachSignalEndsThePlayer()
    {
        QFETCH(int, signal);
        QProcess player;
        player.start(QUENLO_PLAYER_PATH, {QString(QUENLO_SOURCE_DIR) + "/samples/demo.vid"});
        QVERIFY(player.waitForStarted(10000));
        QElapsedTimer ready;
        ready.start();
        while (!Catches(player.processId(), {SIGINT, SIGTERM, SIGHUP}) && ready.elapsed() < 20000)
            QTest::qWait(10);
        QVERIFY(Catches(player.processId(), {SIGINT, SIGTERM, SIGHUP}));
        ::kill(pid_t(player.processId()), signal);
        const bool ended = player.waitForFinished(1000);
        if (!ended)
            player.kill();
        QVERIFY(ended);
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 1);  // as after File > Exit
    }
};

QTEST_MAIN(SignalsTest)
#include "signals_test.moc"
