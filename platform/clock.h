#pragma once
#include <cstdint>

// The playback clock: milliseconds since the process started, from a
// monotonic clock (never CPU time).
uint32_t ProcessMilliseconds();
