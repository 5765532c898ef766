#pragma once
// Frame times onto whole delay ticks. Each frame starts on the tick nearest
// to its time, so the rounding never adds up: pictures stay within half a
// tick of their times, and of the sound, over the whole movie.
#include <cstdint>

constexpr uint64_t kNanosecondsPerSecond = 1000000000;

// The tick nearest to `nanoseconds` after the movie's start.
uint64_t TickAt(uint64_t nanoseconds);

// The time tick `tick` starts at, in nanoseconds (the nearest).
uint64_t TickTime(uint64_t tick);

// The time of frame `index` (from 0) at `fps` frames per second.
uint64_t FrameTime(uint64_t index, double fps);
