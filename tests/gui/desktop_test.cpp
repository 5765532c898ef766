// Desktop integration: what cmake --install lays down, the .vid type by name
// and by contents, and the player's start without a display: its answers to
// --help and --version, and why it can't start otherwise.
#include <QDir>
#include <QImage>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "res/version.h"

namespace {

// Starts the player with no display to be had.
void StartWithoutDisplay(QProcess& player, const QStringList& arguments)
{
    // Starts from the test's own environment, so library paths and the like stay, and takes out
    // both ways to a display.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // Overrides a platform inherited from the test run, such as offscreen, which would work
    // without a display. The call returns at once; waiting for the player is up to the caller.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    player.setProcessEnvironment(environment);
    player.start(QUENLO_PLAYER_PATH, arguments);
}

}  // namespace

class DesktopTest : public QObject
{
    Q_OBJECT

private slots:
    void InstallsPlayerToolEntryIconsAndType()
    {
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        QProcess install;
        // Installs the finished build into a temporary prefix, which is removed with `prefix` at
        // the end of the test.
        install.start("cmake", {"--install", QUENLO_BINARY_DIR, "--prefix", prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QCOMPARE(install.exitCode(), 0);

        const QDir root(prefix.path());
        for (const char* file :
             {"bin/quenlo", "bin/quenlo-tool", "share/applications/quenlo.desktop",
              "share/icons/hicolor/16x16/apps/quenlo.png", "share/icons/hicolor/32x32/apps/quenlo.png",
              "share/icons/hicolor/256x256/apps/quenlo.png", "share/mime/packages/quenlo.xml"})
            QVERIFY2(root.exists(file), file);
        QVERIFY(QFileInfo(root.filePath("bin/quenlo")).isExecutable());
        // An image that can't be read has size 0 x 0, so this also checks that the file is a valid
        // picture.
        QCOMPARE(QImage(root.filePath("share/icons/hicolor/256x256/apps/quenlo.png")).size(), QSize(256, 256));

        const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
        // The two desktop tools are optional: where one isn't installed, its step is skipped and
        // the test goes on.
        if (!validate.isEmpty())
            QCOMPARE(QProcess::execute(validate, {root.filePath("share/applications/quenlo.desktop")}), 0);
        const QString updateMime = QStandardPaths::findExecutable("update-mime-database");
        if (!updateMime.isEmpty())
            QCOMPARE(QProcess::execute(updateMime, {root.filePath("share/mime")}), 0);

        // Qt reads the type database the desktop reads, from XDG_DATA_DIRS.
        qputenv("XDG_DATA_DIRS", root.filePath("share").toLocal8Bit() + ":" + qgetenv("XDG_DATA_DIRS"));
        // Created after the variable is set, with the prefix in front, so that lookups see the
        // type just installed. The variable stays set for the rest of the run, and players started
        // by later tests inherit it.
        const QMimeDatabase types;
        // MatchExtension goes by the name alone, so clip.vid need not exist.
        QCOMPARE(types.mimeTypeForFile("clip.vid", QMimeDatabase::MatchExtension).name(), QString("video/x-vid"));
        // Upper, lower and mixed case: the letters of the signature count in any case.
        for (const char* magic : {"VID", "vid", "vId"}) {
            const QByteArray bytes = QByteArray(magic) + QByteArray(12, '\0');
            QCOMPARE(types.mimeTypeForData(bytes).name(), QString("video/x-vid"));
        }
        // 4 + 11 bytes make 15, as many as 3 + 12 above, so the difference lies in the fourth
        // byte: an X where the movies have a zero. Three matching letters are not enough.
        QVERIFY(types.mimeTypeForData(QByteArray("VIDX") + QByteArray(11, '\0')).name() != "video/x-vid");
    }

    void SaysWhyWithoutADisplay()
    {
        QProcess player;
        StartWithoutDisplay(player, {});
        QVERIFY(player.waitForFinished(30000));
        // The player has to report the problem and exit by itself; being aborted would count as a
        // crash here.
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QVERIFY(player.exitCode() != 0);
        QVERIFY(player.readAllStandardError().contains("the player's window cannot be created"));
    }

    // Exactly --help and --version are answered, on standard output; any
    // other command line is still one file name, which needs the window.
    void AnswersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::newRow("help")
            << QStringList {"--help"} << 0
            << QString("usage: quenlo [FILE.vid]\n"
                       "Plays a .vid movie in a window; the whole command line is the movie's file name.\n"
                       "For scripts and machines without a display: quenlo-tool --help, man quenlo-tool.\n");
        QTest::newRow("version") << QStringList {"--version"} << 0 << QString("quenlo " QUENLO_VERSION_TEXT "\n");
        QTest::newRow("help and more") << QStringList {"--help", "me"} << 2 << QString();
        QTest::newRow("short help") << QStringList {"-h"} << 2 << QString();
        // Begins with a known option but isn't equal to it, which a comparison of prefixes would
        // let through.
        QTest::newRow("versions") << QStringList {"--versions"} << 2 << QString();
    }

    // Runs once for each row above, with a new player process each time.
    void AnswersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QProcess player;
        StartWithoutDisplay(player, arguments);
        QVERIFY(player.waitForFinished(20000));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), exitCode);
        // Empty for the refused rows, so an error text can't end up in the output a script reads.
        QCOMPARE(QString::fromUtf8(player.readAllStandardOutput()), out);
        // Ties the two together: silence on standard error exactly when the exit code is 0.
        QCOMPARE(player.readAllStandardError().isEmpty(), exitCode == 0);
    }
};

QTEST_MAIN(DesktopTest)
#include "desktop_test.moc"
