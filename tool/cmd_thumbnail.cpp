// quenlo-tool thumbnail IN.vid OUT.png [--size N]: the picture for file
// managers (share/thumbnailers/quenlo.thumbnailer runs this).
#include <algorithm>
#include <cstring>
#include <memory>

#include <CLI/CLI.hpp>

#include "platform/avifile/compressors.h"
#include "playback/picture_surface.h"
#include "tool/files.h"
#include "tool/tool.h"
#include "vid/decode.h"
#include "vid/load_messages.h"

namespace {

constexpr uint64_t kDefaultSize = 256;
// Movies open on a fade or a blank picture: the thumbnail shows the frame of
// the first ten seconds that uses the most colours.
constexpr uint32_t kLookSamples = 10 * kSamplesPerSecond;

struct ThumbnailOptions
{
    std::vector<std::string> Paths;  // IN.vid OUT.png
    std::string Size;
};

// The 8-bit picture and its colours, as shown.
struct Picture
{
    std::vector<uint8_t> Pixels;   // width x height, row-major
    RGBQUAD Colors[256] {};
};

uint32_t ColoursInUse(const CPictureSurface& surface)
{
    bool used[256] = {};
    for (uint32_t y = 0; y < surface.Height(); ++y) {
        const uint8_t* row = surface.Bits() + size_t(y) * surface.Stride();
        for (uint32_t x = 0; x < surface.Width(); ++x)
            used[row[x]] = true;
    }
    std::vector<uint32_t> colours;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = surface.ColorTable()[i];
        if (used[i])
            colours.push_back(uint32_t(c.rgbRed) << 16 | uint32_t(c.rgbGreen) << 8 | c.rgbBlue);
    }
    std::sort(colours.begin(), colours.end());
    return uint32_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// Decodes the first ten seconds and keeps the picture shown with the most
// colours (the first such); false when there is no picture to show, or
// (`allocated` false) no room for one.
bool PickPicture(const CVidMovie& movie, Picture& best, bool& allocated)
{
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    CPictureSurface surface(width, height);
    surface.Create(width, height);
    allocated = surface.Bits() != nullptr;
    if (!allocated)
        return false;
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    int64_t bestColours = -1;
    for (uint32_t i = 0; i < frames.Count && frames[i].Start < kLookSamples; ++i) {
        DecodeEntry(frames[i], surface);
        // A frame shown for no time is never seen, unless it is the last.
        if (frames[i].End == frames[i].Start && i + 1 < frames.Count)
            continue;
        const uint32_t colours = ColoursInUse(surface);
        if (int64_t(colours) <= bestColours)
            continue;
        bestColours = colours;
        best.Pixels.resize(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(&best.Pixels[size_t(y) * width], surface.Bits() + size_t(y) * surface.Stride(), width);
        std::memcpy(best.Colors, surface.ColorTable(), sizeof best.Colors);
    }
    return bestColours >= 0;
}

// The picture shrunk to fit `size` x `size` with its aspect (never enlarged),
// each pixel the average of the pixels it covers: 24-bit BGR rows, top-down,
// padded to 4 bytes.
std::vector<uint8_t> Shrink(const Picture& picture, uint32_t width, uint32_t height, uint32_t size,
                            uint32_t& outWidth, uint32_t& outHeight)
{
    const double scale = std::min({1.0, double(size) / width, double(size) / height});
    outWidth = std::clamp(uint32_t(width * scale + 0.5), 1u, size);
    outHeight = std::clamp(uint32_t(height * scale + 0.5), 1u, size);
    const uint32_t stride = DibStride(outWidth, 24);
    std::vector<uint8_t> out(size_t(stride) * outHeight);
    for (uint32_t oy = 0; oy < outHeight; ++oy) {
        const uint32_t y0 = uint32_t(uint64_t(oy) * height / outHeight);
        const uint32_t y1 = std::max(y0 + 1, uint32_t(uint64_t(oy + 1) * height / outHeight));
        for (uint32_t ox = 0; ox < outWidth; ++ox) {
            const uint32_t x0 = uint32_t(uint64_t(ox) * width / outWidth);
            const uint32_t x1 = std::max(x0 + 1, uint32_t(uint64_t(ox + 1) * width / outWidth));
            uint64_t blue = 0, green = 0, red = 0;
            for (uint32_t y = y0; y < y1; ++y) {
                for (uint32_t x = x0; x < x1; ++x) {
                    const RGBQUAD& c = picture.Colors[picture.Pixels[size_t(y) * width + x]];
                    blue += c.rgbBlue;
                    green += c.rgbGreen;
                    red += c.rgbRed;
                }
            }
            const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            uint8_t* to = &out[size_t(oy) * stride + 3 * ox];
            to[0] = uint8_t((blue + n / 2) / n);
            to[1] = uint8_t((green + n / 2) / n);
            to[2] = uint8_t((red + n / 2) / n);
        }
    }
    return out;
}

int RunThumbnail(const ThumbnailOptions& options)
{
    if (options.Paths.size() != 2)
        return UsageError(UsageLine(kThumbnailCommand));
    uint64_t size = kDefaultSize;
    if (!options.Size.empty() && (!ParseUnsigned(options.Size, 65535, size) || size == 0))
        return UsageError("thumbnail: size must be 1 to 65535 pixels, got '" + options.Size + "'");
    const std::string& input = options.Paths[0];
    const std::string& output = options.Paths[1];

    std::string error;
    if (!CheckOutputPath(output, {input}, true, error))
        return Failure(error);
    if (OutputKindOf("thumbnail", output, {{".png", "a PNG"}}, error) < 0)
        return UsageError(error);
    // File managers pick the thumbnailer by the file's type, which its first
    // bytes can tell as well as its name: any name is taken.
    CVidMovie movie;
    if (!LoadMovieForTool(movie, input, error, VidNameTest::Skip))
        return Failure(error);
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    Picture picture;
    bool allocated = true;
    if (width == 0 || height == 0 || !PickPicture(movie, picture, allocated)) {
        if (!allocated)
            return Failure(PictureTooLargeMessage(width, height));
        return Failure("\"" + input + "\" has no picture to show.");
    }

    uint32_t outWidth = 0, outHeight = 0;
    const std::vector<uint8_t> pixels = Shrink(picture, width, height, uint32_t(size), outWidth, outHeight);
    // The lossless PNG compressor makes one whole PNG file of each picture.
    const std::unique_ptr<IAviCompressor> png = MakeAviCompressor(MakeFourCC('M', 'P', 'N', 'G'), 10000);
    BITMAPINFOHEADER format = DibHeader(int32_t(outWidth), -int32_t(outHeight), 24);
    BITMAPINFOHEADER sampleFormat {};
    const uint8_t* file = nullptr;
    uint32_t fileBytes = 0;
    if (!png || png->Begin(format, sampleFormat) != AVIERR_OK
        || png->Compress(pixels.data(), file, fileBytes) != AVIERR_OK)
        return Failure("Could not make a PNG picture of \"" + input + "\".");
    if (!WriteOutputFile(output, std::vector<uint8_t>(file, file + fileBytes), error))
        return Failure(error);
    return kExitOk;
}

ToolRunner DefineThumbnail(CLI::App& command)
{
    auto options = std::make_shared<ThumbnailOptions>();
    command.add_option("PATHS", options->Paths);
    command.add_option("--size", options->Size, "the largest width and height in pixels (default 256)")
        ->type_name("N");
    return [options] { return RunThumbnail(*options); };
}

} // namespace

const ToolCommand kThumbnailCommand = {
    "thumbnail", "thumbnail IN.vid OUT.png [--size N]",
    "Writes a PNG of at most N x N pixels of a frame that shows the movie (of its first 10 seconds, the one with "
    "the most colours), for file managers; OUT.png - is standard output.",
    DefineThumbnail};
