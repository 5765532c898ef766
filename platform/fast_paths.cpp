/*
 * Keeps one process-wide atomic flag, initially on; relaxed accesses order no other memory.
 */
#include "platform/fast_paths.h"

#include <atomic>

namespace {

std::atomic<bool> g_fastPaths {true};

}  // namespace

bool FastPathsOn() { return g_fastPaths.load(std::memory_order_relaxed); }

void SetFastPaths(bool on) { g_fastPaths.store(on, std::memory_order_relaxed); }
