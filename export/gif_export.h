#pragma once
// A movie as an animated GIF that loops forever: lossless (every picture in
// exactly the movie's colours, a colour table of its own wherever the palette
// differs from the first), each frame only the rectangle that changed on the
// screen, delays in hundredths of a second. No sound: GIF has none.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "export/export_result.h"
#include "vid/movie.h"

struct GifExportResult : ExportResult
{
    uint32_t Pictures = 0;  // GIF frames written
};

// Called after each table entry with the entries done so far.
using GifProgress = std::function<void(uint32_t done, uint32_t total)>;

// Writes the loaded movie to `out` (from its current position, flushed at the
// end; the caller opens and closes it). Pictures are timed from the frames' starts:
// delays carry their rounding so the total stays within 1/100 s of the
// movie's length, and a picture that would show for less than 2/100 s is
// folded into the next (browsers slow such frames down to 1/10 s).
GifExportResult ExportGif(const CVidMovie& movie, std::FILE* out, const GifProgress& progress = {});
