// libFuzzer target: any bytes, loaded as a .vid movie the way the player
// loads one (read and measured in pieces, on the fast paths), compared with
// the reference path over the same bytes, then assembled, decoded frame by
// frame (on both paths, compared), copied out and rendered.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/input_file.h"
#include "platform/fast_paths.h"
#include "playback/frame_renderer.h"
#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/movie.h"

namespace {

// Copying out and rendering touch every pixel: keep them to pictures that
// cost microseconds, so the fuzzer spends its time on the parsing.
constexpr uint64_t kMaxCopiedPixels = 1u << 20;
constexpr uint64_t kMaxRenderedPixels = 1u << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InputFile input;
    if (!input.Put(data, size))
        return 0;
    // One movie for every input, as the player keeps one: its track's storage
    // is reused instead of allocated afresh each time.
    static CVidMovie movie;
    const VidLoadResult result = movie.Load(input.Path.c_str());
    // A file is read and measured in pieces (small ones in the fuzzing
    // build): the result and the blocks are those of the reference path, one
    // walk over the bytes.
    static CVidFile walked;
    SetFastPaths(false);
    const VidLoadResult expected = walked.LoadBytes(data, uint32_t(size));
    SetFastPaths(true);
    if (result.Status != expected.Status || result.Offset != expected.Offset
        || result.BlockIndex != expected.BlockIndex)
        __builtin_trap();
    if (result.Status != VidLoadStatus::Ok)
        return 0;
    const CGrowArray<CBlockRef>& blocks = movie.File().Blocks();
    if (blocks.Count != walked.Blocks().Count)
        __builtin_trap();
    for (uint32_t b = 0; b < blocks.Count; ++b) {
        const CVidBlock* one = blocks[b].Get();
        const CVidBlock* other = walked.Blocks()[b].Get();
        if (one->Kind() != other->Kind() || one->TotalLength() != other->TotalLength()
            || (IsFrameKind(one->Kind())
                && static_cast<const CVidFrameBlock*>(one)->PaintsEveryPixel
                    != static_cast<const CVidFrameBlock*>(other)->PaintsEveryPixel))
            __builtin_trap();
    }
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    const uint64_t pixels = uint64_t(width) * height;
    CPictureSurface surface(width, height);
    surface.Create(width, height);
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    for (uint32_t i = 0; i < frames.Count; ++i)
        DecodeEntry(frames[i], surface);
    // The reference decoders give the same picture.
    if (pixels <= kMaxCopiedPixels) {
        CPictureSurface reference(width, height);
        reference.Create(width, height);
        SetFastPaths(false);
        for (uint32_t i = 0; i < frames.Count; ++i)
            DecodeEntry(frames[i], reference);
        SetFastPaths(true);
        if (surface.Bits() != nullptr && reference.Bits() != nullptr
            && std::memcmp(surface.Bits(), reference.Bits(), size_t(surface.Stride()) * height) != 0)
            __builtin_trap();
    }
    if (pixels <= kMaxCopiedPixels) {
        const std::vector<uint8_t> dib = surface.CopyOutDib();
        if (!dib.empty() && dib.size() != 1064 + size_t(surface.Stride()) * height)
            __builtin_trap();
    }
    if (pixels <= kMaxRenderedPixels) {
        CFrameRenderer renderer(movie);
        uint32_t tick = 0;
        while (renderer.NextFrame(tick)) { }
    }
    return 0;
}
