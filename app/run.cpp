#include "app/run.h"

#include <memory>

#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include "app/end_on_signals.h"
#include "app/mpris.h"
#include "app/player_frame.h"
#include "platform/ui/main_loop.h"

std::string CommandLineTail(int argc, const char* const* argv)
{
    std::string tail;
    for (int i = 1; i < argc; ++i) {
        // An unquoted name split at its space is rejoined: my and film.vid give "my film.vid".
        if (i > 1)
            tail += ' ';
        tail += argv[i];
    }
    return tail;
}

int Run(const std::string& tail)
{
    CMainLoop loop;
    g_module.RegisterLoop(&loop);
    auto frame = std::make_unique<CPlayerFrame>();
    if (!frame->CreateFrameWindow()) {
        g_module.UnregisterLoop();
        return 0;
    }
    CEndOnSignals ending([&frame] { frame->EndOnSignal(); });
    // The service refers to the frame: it goes first.
    auto mpris = std::make_unique<CMprisService>(*frame);
    frame->show();
    // A failed load's box is centred on the window: the file is opened once
    // the window is placed (under a window manager, framed and mapped), or
    // after 2 s at the latest. The loop runs meanwhile, so that a signal
    // still ends the player.
    constexpr int kLongestWaitMs = 2000;
    QElapsedTimer waited;
    waited.start();
    QTimer opening;
    opening.setInterval(10);
    QObject::connect(&opening, &QTimer::timeout, frame.get(), [&] {
        const QWindow* window = frame->windowHandle();
        if (window != nullptr && !window->isExposed() && waited.elapsed() < kLongestWaitMs)
            return;
        opening.stop();
        frame->OpenFromCommandLine(tail);
    });
    opening.start();
    const int result = loop.Run();
    g_module.UnregisterLoop();
    mpris.reset();
    frame.reset();
    return result;
}
