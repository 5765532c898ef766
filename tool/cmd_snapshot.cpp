// quenlo-tool snapshot FILE.vid N OUT.bmp|OUT.png (or - for standard output)
#include <png.h>

#include <cstring>

#include "playback/picture_surface.h"
#include "tool/files.h"
#include "tool/tool.h"
#include "vid/decode.h"
#include "vid/load_messages.h"

namespace {

// What OUT's extension chooses; the first is also what a name without one gets.
const std::vector<OutputKind> kSnapshotKinds = {{".bmp", "an 8-bit BMP"}, {".png", "an indexed PNG"}};

// The picture as an 8-bit indexed PNG with the whole colour table, so that
// every pixel keeps its index and colour; empty when libpng fails.
std::vector<uint8_t> IndexedPngFile(const CPictureSurface& surface)
{
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, size_t n) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, surface.Width(), surface.Height(), 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colors[256];
    for (int i = 0; i < 256; ++i)
        colors[i] = {surface.ColorTable()[i].rgbRed, surface.ColorTable()[i].rgbGreen, surface.ColorTable()[i].rgbBlue};
    png_set_PLTE(png, info, colors, 256);
    png_write_info(png, info);
    for (uint32_t y = 0; y < surface.Height(); ++y)
        png_write_row(png, surface.Bits() + size_t(y) * surface.Stride());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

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
    const int kind = OutputKindOf("snapshot", args[2], kSnapshotKinds, error);
    if (kind < 0)
        return UsageError(error);
    CVidMovie movie;
    if (!LoadMovieForTool(movie, args[0], error))
        return Failure(error);
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    if (n < 1 || n > frames.Count)
        return Failure("Frame " + args[1] + " is outside 1.." + std::to_string(frames.Count) + " of \"" + args[0]
                       + "\".");

    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    CPictureSurface surface(width, height);
    surface.Create(width, height);
    for (uint32_t i = 0; i < n; ++i)
        DecodeEntry(frames[i], surface);
    const std::vector<uint8_t> dib = surface.CopyOutDib();
    if (dib.empty())
        return Failure(PictureTooLargeMessage(width, height));

    const std::vector<uint8_t> file = kind == 0 ? BmpFileFromPackedDib(dib) : IndexedPngFile(surface);
    if (file.empty())
        return Failure("Could not make a PNG picture of \"" + args[0] + "\".");
    if (!WriteOutputFile(args[2], file, error))
        return Failure(error);
    return kExitOk;
}

}  // namespace

const ToolCommand kSnapshotCommand = {"snapshot", "snapshot FILE.vid N OUT.bmp",
                                      "Writes frame N (1-based) of a movie as an 8-bit BMP, or with a .png name as an "
                                      "indexed PNG; OUT.bmp - is standard output.",
                                      [](CLI::App& command) { return PlainArguments(command, RunSnapshot); }};
