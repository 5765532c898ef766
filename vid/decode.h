#pragma once
// Frame decoding: a frame's codes become runs on a pixel sink. Each frame
// changes what the sink already shows, so frames must reach the sink in file
// order, each after its palette. The decoders keep no state.
#include "vid/movie.h"
#include "vid/pixel_sink.h"

void DecodeFrame(const CVidFrameBlock& block, IPixelSink& sink);
void DecodeDeltaCodes(const CVidFrameBlock& block, uint16_t startRow, IPixelSink& sink);
void DecodeRunCodes(const CVidFrameBlock& block, IPixelSink& sink);
// The entry's palette (if any), then its frame (if any).
void DecodeEntry(const CMovieFrame& entry, IPixelSink& sink);
