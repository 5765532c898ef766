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

// File managers run this on every movie they list, downloaded ones too, so
// the work is bounded whatever a file declares or holds: only the start of
// a movie is read, at most kMostBlocks of its blocks are taken, at most
// kLooks frames spread over the first seconds are looked at, and colours are
// counted and pixels averaged on at most a grid of points.
constexpr uint32_t kMostBlocks = 100000;
// What is read shares a budget with the picture: 32 MB for most movies,
// never less than 8 MB (a whole first frame of the largest picture, 16384
// pixels a side, takes about 4 MB).
constexpr size_t kReadBudget = size_t(264) << 20;
constexpr size_t kLeastRead = size_t(8) << 20;
constexpr size_t kMostRead = size_t(32) << 20;
constexpr uint32_t kLooks = 32;
// Colours are counted on at most this many points a side, and each pixel
// of the thumbnail averages at most this many a side of the pixels it covers.
constexpr uint32_t kCountGrid = 512;
constexpr uint32_t kAverageGrid = 8;

struct ThumbnailOptions
{
    std::vector<std::string> Paths;
    std::string Size;
};

// Ends the part of a movie's start in `bytes` after its first kMostBlocks
// blocks (leaves it as it is when one that doesn't fit or make sense comes
// first: the load judges the part then).
void EndPartAfterBlocks(const std::vector<uint8_t>& bytes, size_t& size)
{
    if (!CVidFile::IsVidHeader(bytes.data(), uint32_t(size)))
        return;
    const uint16_t width = ReadU16(&bytes[7]);
    const uint16_t height = ReadU16(&bytes[9]);
    uint32_t at = kVidHeaderSize;
    for (uint32_t n = 0; n < kMostBlocks && at < size; ++n) {
        const CBlockPtr block = CVidFile::MakeBlock(&bytes[at], uint32_t(size - at), width, height);
        if (block.IsEmpty())
            return;
        at += block->TotalLength();
    }
    size = at;
}

// Loads the start of the movie, without its sound: a movie read whole is
// judged as the player judges it, a part as a stream cut short.
bool LoadMovieStart(CVidMovie& movie, const std::string& path, std::string& error)
{
    const std::string name = FileNameFromPath(path);
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadFileStart(path, kMostRead + 1, bytes, reason)) {
        error = WithReason(LoadFailureMessage({VidLoadStatus::OpenFailed, 0, 0}, name), reason);
        return false;
    }
    size_t part = bytes.size();
    if (part >= kVidHeaderSize) {
        const size_t picture = size_t(ReadU16(&bytes[7])) * ReadU16(&bytes[9]);
        part = std::min(part, std::clamp(kReadBudget - std::min(picture, kReadBudget), kLeastRead, kMostRead));
        EndPartAfterBlocks(bytes, part);
    }
    const bool whole = part == bytes.size() && bytes.size() <= kMostRead;
    const VidLoadResult result = movie.LoadBytes(bytes.data(), uint32_t(part),
                                                 whole ? VidEnding::Whole : VidEnding::MayBeCutShort, VidSound::Skip);
    if (result.Status != VidLoadStatus::Ok) {
        error = LoadFailureMessage(result, name);
        return false;
    }
    return true;
}

// Up to `most` points spread evenly over [from, to), each the middle of its share.
template <typename F> void EvenPoints(uint32_t from, uint32_t to, uint32_t most, F&& take)
{
    const uint32_t count = std::min(to - from, most);
    for (uint32_t k = 0; k < count; ++k)
        take(from + uint32_t((uint64_t(2 * k + 1) * (to - from)) / (2 * count)));
}

// The colours used on a grid of points (every pixel of a picture of up to
// kCountGrid a side).
uint32_t ColoursInUse(const CPictureSurface& surface)
{
    bool used[256] = {};
    EvenPoints(0, surface.Height(), kCountGrid, [&](uint32_t y) {
        const uint8_t* row = surface.Bits() + size_t(y) * surface.Stride();
        EvenPoints(0, surface.Width(), kCountGrid, [&](uint32_t x) { used[row[x]] = true; });
    });
    std::vector<uint32_t> colours;
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD& c = surface.ColorTable()[i];
        if (used[i])
            colours.push_back(uint32_t(c.rgbRed) << 16 | uint32_t(c.rgbGreen) << 8 | c.rgbBlue);
    }
    std::sort(colours.begin(), colours.end());
    return uint32_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// Decodes the first ten seconds and leaves in `surface` the picture with the
// most colours (the first such) of those shown at kLooks times spread over
// them; false when there is no picture to show, or (`allocated` false) no
// room for one.
bool PickPicture(const CVidMovie& movie, CPictureSurface& surface, bool& allocated)
{
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    surface.Create(width, height);
    allocated = surface.Bits() != nullptr;
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    if (!allocated || frames.Count == 0)
        return false;
    uint32_t count = 0;  // frames that start in the first ten seconds
    while (count < frames.Count && frames[count].Start < kLookSamples)
        ++count;
    const uint64_t span = std::min<uint64_t>(kLookSamples, frames[count - 1].End);
    const uint64_t step = std::max<uint64_t>(1, (span + kLooks - 1) / kLooks);
    uint64_t look = 0;  // the next time to look at
    int64_t bestColours = -1;
    uint32_t best = 0;
    for (uint32_t i = 0; i < count; ++i) {
        DecodeEntry(frames[i], surface);
        // A frame shown for no time is never seen, unless it is the last;
        // one that ends before the next look is passed over.
        const bool last = i + 1 == count;
        if (!last && (frames[i].End == frames[i].Start || frames[i].End <= look))
            continue;
        while (look < frames[i].End)
            look += step;
        const uint32_t colours = ColoursInUse(surface);
        if (int64_t(colours) > bestColours) {
            bestColours = colours;
            best = i;
        }
    }
    if (best + 1 < count) {
        surface.Create(width, height);
        for (uint32_t i = 0; i <= best; ++i)
            DecodeEntry(frames[i], surface);
    }
    return true;
}

// The picture shrunk to fit `size` x `size` with its aspect (never enlarged),
// each pixel the average of the pixels it covers (of a grid of them, when
// they are many): 24-bit BGR rows, top-down, padded to 4 bytes.
std::vector<uint8_t> Shrink(const CPictureSurface& picture, uint32_t size, uint32_t& outWidth, uint32_t& outHeight)
{
    const uint32_t width = picture.Width();
    const uint32_t height = picture.Height();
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
            uint64_t blue = 0, green = 0, red = 0, n = 0;
            EvenPoints(y0, y1, kAverageGrid, [&](uint32_t y) {
                const uint8_t* row = picture.Bits() + size_t(y) * picture.Stride();
                EvenPoints(x0, x1, kAverageGrid, [&](uint32_t x) {
                    const RGBQUAD& c = picture.ColorTable()[row[x]];
                    blue += c.rgbBlue;
                    green += c.rgbGreen;
                    red += c.rgbRed;
                    ++n;
                });
            });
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
    if (!LoadMovieStart(movie, input, error))
        return Failure(error);
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    CPictureSurface picture(width, height);
    bool allocated = true;
    if (width == 0 || height == 0 || !PickPicture(movie, picture, allocated)) {
        if (!allocated)
            return Failure(PictureTooLargeMessage(width, height));
        return Failure("\"" + input + "\" has no picture to show.");
    }

    uint32_t outWidth = 0, outHeight = 0;
    const std::vector<uint8_t> pixels = Shrink(picture, uint32_t(size), outWidth, outHeight);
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
    command.add_option("--size", options->Size, "the largest width and height in pixels (default 256)")->type_name("N");
    return [options] { return RunThumbnail(*options); };
}

}  // namespace

const ToolCommand kThumbnailCommand = {
    "thumbnail", "thumbnail IN.vid OUT.png [--size N]",
    "Writes a PNG of at most N x N pixels of a frame that shows the movie (of its first 10 seconds, the one with "
    "the most colours), for file managers; OUT.png - is standard output.",
    DefineThumbnail};
