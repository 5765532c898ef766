// The player's entry: prepares Qt, runs the main window, exits with the
// loop's result (1 after a normal close).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>

#include "app/run.h"
#include "platform/ui/main_loop.h"
#include "res/version.h"

namespace {

// While Qt starts: a fatal message means there is no window to be had (no
// display, say). Say so and leave with a failure code instead of aborting.
void StartUpMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    std::fprintf(stderr, "quenlo: %s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "quenlo: the player's window cannot be created, so the player does not start.\n");
        std::fflush(stderr);
        std::_Exit(2);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly these two command lines are answered without a display; any
    // other is a file name, as always.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("usage: quenlo [FILE.vid]\n"
                    "Plays a .vid movie in a window; the whole command line is the movie's file name.\n"
                    "For scripts and machines without a display: quenlo-tool --help, man quenlo-tool.\n");
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quenlo %s\n", QUENLO_VERSION_TEXT);
        return 0;
    }
    // Taken before Qt sees the arguments: the whole tail names one file.
    const std::string tail = CommandLineTail(argc, argv);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    qInstallMessageHandler(StartUpMessage);
    QApplication app(qtArgc, qtArgv);
    qInstallMessageHandler(nullptr);
    QApplication::setApplicationName(QStringLiteral("quenlo"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quenlo"));
    // The loop ends only with the quit message the main window posts.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    g_module.Init();
    const int result = Run(tail);
    g_module.Term();
    return result;
}
