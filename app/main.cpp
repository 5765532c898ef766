// The player's entry: prepares Qt, runs the main window, exits with the
// loop's result (1 after a normal close).
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "app/run.h"
#include "platform/ui/main_loop.h"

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
