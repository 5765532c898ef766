// quenlo-tool snapshot FILE.vid N OUT.bmp
#include <cstring>

#include "playback/picture_surface.h"
#include "tool/tool.h"
#include "vid/decode.h"

int RunSnapshot(const ToolArgs& args)
{
    if (args.size() != 3)
        return UsageError("usage: quenlo-tool snapshot FILE.vid N OUT.bmp");
    uint64_t n = 0;
    if (!ParseUnsigned(args[1], UINT32_MAX, n))
        return UsageError("snapshot: N must be a frame number, got '" + args[1] + "'");

    CVidMovie movie;
    if (!LoadMovieForTool(movie, args[0]))
        return kExitFailed;
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    if (n < 1 || n > frames.Count)
        return Failure("Frame " + args[1] + " is outside 1.." + std::to_string(frames.Count) + " of \"" + args[0] + "\".");

    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    CPictureSurface surface(width, height);
    surface.Create(width, height);
    for (uint32_t i = 0; i < n; ++i)
        DecodeEntry(frames[i], surface);
    const std::vector<uint8_t> dib = surface.CopyOutDib();
    if (dib.empty())
        return Failure("A picture of " + std::to_string(width) + " x " + std::to_string(height)
                       + " pixels cannot be allocated.");

    std::string error;
    if (!WriteFileWhole(args[2], BmpFileFromPackedDib(dib), error))
        return Failure(error);
    return kExitOk;
}
