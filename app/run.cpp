/*
 * Joins the arguments into one file name and runs the window from creation to teardown.
 */
#include "app/run.h"

#include <memory>

#include "app/end_on_signals.h"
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
    // Registered before the frame is created, because its OnCreate adds itself to the current
    // loop.
    g_module.RegisterLoop(&loop);
    auto frame = std::make_unique<CPlayerFrame>();
    if (!frame->CreateFrameWindow()) {
        g_module.UnregisterLoop();
        return 0;
    }
    CEndOnSignals ending([&frame] { frame->EndOnSignal(); });
    frame->show();
    frame->OpenFromCommandLine(tail);
    const int result = loop.Run();
    g_module.UnregisterLoop();
    frame.reset();
    return result;
}
