#pragma once
// A realistic movie of any length: the blocks of samples/demo.vid (its end
// marker left out) `times` times over, under one header.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vid/vid_file.h"

inline std::vector<uint8_t> DemoRepeated(uint64_t times)
{
    CVidFile demo;
    if (demo.Load(QUENLO_SOURCE_DIR "/samples/demo.vid").Status != VidLoadStatus::Ok) {
        std::fprintf(stderr, "cannot load samples/demo.vid\n");
        std::exit(1);
    }
    std::vector<uint8_t> blocks;
    for (uint32_t b = 0; b < demo.Blocks().Count; ++b) {
        const CVidBlock* block = demo.Blocks()[b].Get();
        if (!IsKind(block->Kind(), VidBlockKind::End))
            blocks.insert(blocks.end(), block->Bytes, block->Bytes + block->TotalLength());
    }
    const uint64_t frames = times * demo.FrameCount();
    std::vector<uint8_t> out(demo.Blocks()[0]->Bytes - kVidHeaderSize, demo.Blocks()[0]->Bytes);
    out[5] = uint8_t(frames);
    out[6] = uint8_t(frames >> 8);
    for (uint64_t t = 0; t < times; ++t)
        out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}
