// The player's own answers to --help and --version: on standard output,
// without a display; any other command line is still one file name.
#include <QProcess>
#include <QTest>

#include "res/version.h"

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with AnswersWithoutADisplay by the _data suffix and runs that slot once
    // for each row.
    void AnswersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("help") << QStringList {"--help"} << 0
                              << QString("usage: quenlo [FILE.vid]\n"
                                         "Plays a .vid movie in a window; the whole command line is the movie's file name.\n"
                                         "For scripts and machines without a display: quenlo-tool --help, man quenlo-tool.\n");
        QTest::newRow("version") << QStringList {"--version"} << 0 << QString("quenlo " QUENLO_VERSION_TEXT "\n");
        // A file name, which needs the window: refused for want of a display.
        QTest::newRow("help and more") << QStringList {"--help", "me"} << 2 << QString();
        // Near misses of the two options: only the exact words are answered, so these end with
        // exit 2 and nothing on standard output.
        QTest::newRow("short help") << QStringList {"-h"} << 2 << QString();
        QTest::newRow("versions") << QStringList {"--versions"} << 2 << QString();
    }

    void AnswersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QProcess player;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // Names the X11 platform outright, so that a setting inherited from the test run, such as
        // offscreen, can't give the player a window after all.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        player.setProcessEnvironment(environment);
        player.start(QUENLO_PLAYER_PATH, arguments);
        // Also false when the player could not be started.
        QVERIFY(player.waitForFinished(20000));
        // Rules out a crash, whose exit code would mean nothing.
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), exitCode);
        QCOMPARE(QString::fromUtf8(player.readAllStandardOutput()), out);
        const QString err = QString::fromUtf8(player.readAllStandardError());
        // Standard error must be empty on success and must say something on failure.
        QCOMPARE(err.isEmpty(), exitCode == 0);
    }
};

QTEST_MAIN(CommandLineTest)
#include "command_line_test.moc"
