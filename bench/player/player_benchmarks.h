#pragma once
// The main of a Google Benchmark program of the player's: Qt on the
// offscreen platform and SDL's dummy sound unless the environment says
// otherwise, the module ready, then the benchmarks.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "platform/ui/main_loop.h"

inline int RunPlayerBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    g_module.Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
