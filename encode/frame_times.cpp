/*
 * Converts between nanoseconds, ticks and frame numbers, rounding to nearest from absolute
 * positions.
 */
#include "encode/frame_times.h"

#include <cmath>

#include "vid/movie.h"

uint64_t TickAt(uint64_t nanoseconds)
{
    // nanoseconds x 11025 / (185 x 10^9), rounded; 128 bits keep any time exact.
    const unsigned __int128 perTick = (unsigned __int128)kSamplesPerTick * kNanosecondsPerSecond;
    // Adding half the divisor before dividing rounds to nearest: 40 ms is about 2.38 ticks, so it
    // gives tick 2.
    return uint64_t(((unsigned __int128)nanoseconds * kSamplesPerSecond * 2 + perTick) / (perTick * 2));
}

uint64_t TickTime(uint64_t tick)
{
    const unsigned __int128 scaled = (unsigned __int128)tick * kSamplesPerTick * kNanosecondsPerSecond;
    return uint64_t((scaled * 2 + kSamplesPerSecond) / (kSamplesPerSecond * 2));
}

uint64_t FrameTime(uint64_t index, double fps)
{
    return uint64_t(std::llround(double(index) * double(kNanosecondsPerSecond) / fps));
}
