#pragma once
// The video compressors on offer: a registry by four-character code, and
// compressors that turn 24-bit BI_RGB pictures into AVI video samples.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/avifile/avifile.h"
#include "platform/dib.h"

struct AviCompressorInfo
{
    const char* Id;  // short name for command lines ("dib", "mjpeg", "png")
    FOURCC Handler;  // AVICOMPRESSOPTIONS::fccHandler and the stream's biCompression
    const char* Name;  // what a chooser shows
    bool Lossless;
    bool UsesQuality;  // whether dwQuality changes the result
};

// In the order a chooser lists them; the first is the default.
std::span<const AviCompressorInfo> AviCompressors();
// Null when there is none with that code.
const AviCompressorInfo* FindAviCompressor(FOURCC handler);

class IAviCompressor
{
public:
    virtual ~IAviCompressor() = default;
    // Takes the format of the pictures to come (24 bits, BI_RGB, rows either
    // way up) and gives the format of the samples; AVIERR_BADFORMAT when the
    // compressor can't take it.
    virtual HRESULT Begin(const BITMAPINFOHEADER& input, BITMAPINFOHEADER& output) = 0;
    // Compresses one picture of the input format (the input's stride times
    // its rows of bytes). The sample stays valid until the next call; it may
    // be the input itself.
    virtual HRESULT Compress(const uint8_t* picture, const uint8_t*& sample, uint32_t& sampleBytes) = 0;
};

// A compressor for `handler` at `quality` (0..10000; above: its default);
// null when there is none with that code or no memory for it.
std::unique_ptr<IAviCompressor> MakeAviCompressor(FOURCC handler, uint32_t quality);

// How the "MPNG" compressor writes its PNG files; the defaults are what it
// uses, chosen with bench_export_bench's PngSettingsOf figures on the demo:
// palette indexes take a third of RGB's time at half its size, the filters
// only cost time on indexes (NONE is the smallest below level 9), and level
// 4 is the fastest whose files stay below GStreamer pngenc's default (its
// level 6 on RGB without filters). Filters and level are libpng's
// (png_set_filter flags; zlib's 0..9).
struct PngSettings
{
    bool Palette = true;  // pictures of at most 256 colours as palette indexes
    int Filters = 0x08;  // PNG_FILTER_NONE
    int Level = 4;
};
// The PNG compressor with other settings, for measuring them.
std::unique_ptr<IAviCompressor> MakePngCompressor(const PngSettings& settings);
