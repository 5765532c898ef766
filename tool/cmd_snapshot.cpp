// quenlo-tool snapshot FILE.vid N OUT.bmp (or - for standard output)
#include <cstring>

#include "playback/picture_surface.h"
#include "tool/files.h"
#include "tool/tool.h"
#include "vid/decode.h"

namespace {

// N is any whole number; one that no movie reaches (negative, or too large
// to hold) comes back as 0, so that it is refused like every number outside
// the movie. False when the text is no whole number at all.
bool ParseFrameNumber(const std::string& text, uint64_t& number)
{
    const bool negative = !text.empty() && text[0] == '-';
    std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    while (digits.size() > 1 && digits[0] == '0')
        digits.remove_prefix(1);
    if (negative || !ParseUnsigned(digits, UINT32_MAX, number))
        number = 0;
    return true;
}

int RunSnapshot(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return UsageError(UsageLine(kSnapshotCommand));
    uint64_t n = 0;
    if (!ParseFrameNumber(args[1], n))
        return UsageError("snapshot: N must be a frame number, got '" + args[1] + "'");

    std::string error;
    if (!CheckOutputPath(args[2], {args[0]}, true, error))
        return Failure(error);
    CVidMovie movie;
    if (!LoadMovieForTool(movie, args[0], error))
        return Failure(error);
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

    if (!WriteOutputFile(args[2], BmpFileFromPackedDib(dib), error))
        return Failure(error);
    return kExitOk;
}

} // namespace

const ToolCommand kSnapshotCommand = {"snapshot", "snapshot FILE.vid N OUT.bmp",
                                      "Writes frame N (1-based) of a movie as an 8-bit BMP; OUT.bmp - is standard output.",
    [](CLI::App& command) { return PlainArguments(command, RunSnapshot); }};
