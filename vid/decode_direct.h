#pragma once
// Fast room: frames decoded straight into a picture in memory, without a
// sink's call per run: DecodeCodesInto for both codings, DecodeRunCodesLinear
// for run frames into pictures without row padding (written ahead in whole
// 16-byte pieces when the frame writes every pixel), DecodeRunCodesPadded for
// such frames into pictures with a little padding. The pictures and rows are
// those of the reference decoders through a sink: proven by
// tests/vid/fast_paths_test.cpp.
#include "vid/decode.h"

// DecodeFrameInto's fast path, for a picture of the block's own size.
VidRowRange DecodeFrameDirect(const CVidFrameBlock& block, const VidPixels& picture);
