/*
 * Reports elapsed time since a steady-clock start point taken at static initialisation; the 32-bit
 * count wraps after about 49.7 days.
 */
#include "platform/clock.h"

#include <chrono>

namespace {
const auto kProcessStart = std::chrono::steady_clock::now();
}

uint32_t ProcessMilliseconds()
{
    const auto elapsed = std::chrono::steady_clock::now() - kProcessStart;
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
