#pragma once
#include <cstdint>

class CVidFrameBlock;
class CVidPaletteBlock;

// Where decoded pictures go. Runs cover consecutive row-major positions and
// continue at column 0 of the next row; counts are 0..127 from the decoders.
// Source bytes of CopyRun are valid only during the call. Sinks are owned and
// destroyed by their owners, never through this interface.
class IPixelSink
{
public:
    virtual void SetPalette(const CVidPaletteBlock* palette) = 0;
    virtual void SetPixel(uint16_t x, uint16_t y, uint8_t value) = 0;
    virtual void CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t* source) = 0;
    virtual void FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t value) = 0;
    // A whole frame, from DecodeEntry. By default its codes become the runs
    // above (DecodeFrame); a sink that holds its picture in memory decodes
    // it straight there (DecodeFrameInto), with one call per frame.
    virtual void TakeFrame(const CVidFrameBlock& block);

protected:
    ~IPixelSink() = default;
};
