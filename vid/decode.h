#pragma once
// Frame decoding: a frame's codes become runs on a pixel sink. Each frame
// changes what the sink already shows, so frames must reach the sink in file
// order, each after its palette. The decoders keep no state.
#include <cstddef>
#include <cstdint>

#include "vid/movie.h"
#include "vid/pixel_sink.h"

void DecodeFrame(const CVidFrameBlock& block, IPixelSink& sink);
void DecodeDeltaCodes(const CVidFrameBlock& block, uint16_t startRow, IPixelSink& sink);
void DecodeRunCodes(const CVidFrameBlock& block, IPixelSink& sink);
// The entry's palette (if any), then its frame (if any), which the sink
// takes whole (IPixelSink::TakeFrame).
void DecodeEntry(const CMovieFrame& entry, IPixelSink& sink);

// An 8-bit picture in memory: Height rows of Width pixels, top row first,
// Stride bytes apart.
struct VidPixels
{
    uint8_t* Bits = nullptr;
    size_t Stride = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// Rows [First, End) that a frame wrote to; empty when First >= End.
struct VidRowRange
{
    uint32_t First = 0;
    uint32_t End = 0;
};

// Decodes the frame straight into a picture of the block's own size, with
// the same writes DecodeFrame gives a sink (runs past the last pixel cut
// there): the path for sinks that hold their picture in memory.
VidRowRange DecodeFrameInto(const CVidFrameBlock& block, const VidPixels& picture);
