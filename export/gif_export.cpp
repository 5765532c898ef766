#include "export/gif_export.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <gif_lib.h>

#include "platform/output_file.h"
#include "playback/picture_surface.h"
#include "vid/decode.h"
#include "vid/load_messages.h"

namespace {

constexpr uint32_t kShortestDelayCs = 2;
constexpr uint32_t kLongestDelayCs = 65535;  // the field has 16 bits

// Rounds to the nearest hundredth: 185 samples are 1.68 and give 2. Callers convert positions, not
// durations, so rounding errors do not add up: 555 samples give 5, where three times 2 would be 6.
// The 64-bit argument keeps the product from overflowing.
uint32_t CsFromSamples(uint64_t samples)
{
    return uint32_t((samples * 100 + kSamplesPerSecond / 2) / kSamplesPerSecond);
}

// One picture as the movie shows it: indexes, the colours they are shown
// with, and each pixel's colour for comparing what is on the screen.
struct CPicture
{
    std::vector<uint8_t> Indexes;
    std::array<GifColorType, 256> Colors {};
    std::vector<uint32_t> Rgb;

    void Take(const CPictureSurface& surface)
    {
        const uint32_t width = surface.Width();
        const uint32_t height = surface.Height();
        Indexes.resize(size_t(width) * height);
        Rgb.resize(Indexes.size());
        const RGBQUAD* table = surface.ColorTable();
        uint32_t rgbOf[256];
        for (int i = 0; i < 256; ++i) {
            Colors[i] = GifColorType {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue};
            // Packs a colour as 0xRRGGBB, so 255, 128, 0 becomes 0xFF8000. Two indexes of the same
            // colour then compare equal.
            rgbOf[i] = uint32_t(table[i].rgbRed) << 16 | uint32_t(table[i].rgbGreen) << 8 | table[i].rgbBlue;
        }
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* row = surface.Bits() + size_t(y) * surface.Stride();
            // Copies only the visible width, so rows lie packed here whatever the surface's stride
            // is.
            std::memcpy(&Indexes[size_t(y) * width], row, width);
            for (uint32_t x = 0; x < width; ++x)
                Rgb[size_t(y) * width + x] = rgbOf[row[x]];
        }
    }
};

bool SameColors(const std::array<GifColorType, 256>& a, const std::array<GifColorType, 256>& b)
{
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Red != b[i].Red || a[i].Green != b[i].Green || a[i].Blue != b[i].Blue)
            return false;
    }
    return true;
}

// Where giflib writes: the file, and the system's error of the first write that failed.
struct GifSink
{
    std::FILE* File;
    int Error = 0;
};

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int length)
{
    auto* sink = static_cast<GifSink*>(gif->UserData);
    const size_t written = std::fwrite(bytes, 1, size_t(length), sink->File);
    if (written != size_t(length) && sink->Error == 0)
        sink->Error = errno != 0 ? errno : EIO;
    return int(written);
}

// The GIF stream: opened with the first picture's colours as the global
// table, then one frame per picture, each the rectangle that changed.
class CGifStream
{
public:
    CGifStream(std::FILE* out, uint32_t width, uint32_t height) : m_out {out}, m_width(width), m_height(height) { }
    CGifStream(const CGifStream&) = delete;
    CGifStream& operator=(const CGifStream&) = delete;
    ~CGifStream()
    {
        if (m_gif != nullptr)
            EGifCloseFile(m_gif, nullptr);
    }

    // Opens the stream on the first call, because the global colour table comes from the first
    // picture. After a false return the GIF is incomplete and the caller must stop.
    bool Write(const CPicture& picture, uint32_t delayCs)
    {
        if (m_gif == nullptr && !Open(picture))
            return false;
        // The first frame covers the whole screen: m_screen starts as zeros, and comparing with it
        // would leave out the black pixels of the first picture.
        uint32_t left = 0, top = 0, right = m_width, bottom = m_height;
        if (m_frames != 0)
            ChangedRectangle(picture, left, top, right, bottom);
        // Compares all 256 entries, so a change in a colour the picture does not use also gives
        // the frame its own table.
        const bool ownColors = !SameColors(picture.Colors, m_globalColors);
        if (!PutFrame(picture, std::min(delayCs, kLongestDelayCs), left, top, right, bottom, ownColors))
            return false;
        // Outside the rectangle the picture already equals m_screen, so copying the rectangle
        // makes the two equal everywhere.
        for (uint32_t y = top; y < bottom; ++y)
            std::copy_n(&picture.Rgb[size_t(y) * m_width + left], right - left, &m_screen[size_t(y) * m_width + left]);
        // Past what one delay can hold, the picture stays on with frames
        // that repaint one pixel as it is.
        for (uint32_t rest = delayCs - std::min(delayCs, kLongestDelayCs); rest != 0;) {
            // A delay of 70000 is split into 65535 on the frame itself and 4465 on one extra frame
            // of a single pixel.
            const uint32_t delay = std::min(rest, kLongestDelayCs);
            if (!PutFrame(picture, delay, 0, 0, 1, 1, ownColors))
                return false;
            rest -= delay;
        }
        return true;
    }

    // False also when no picture was ever written, as the stream was never opened.
    bool Close()
    {
        GifFileType* gif = m_gif;
        m_gif = nullptr;
        return gif != nullptr && EGifCloseFile(gif, nullptr) == GIF_OK;
    }

    uint32_t Frames() const { return m_frames; }
    // The system's error of the first write that failed, or 0.
    int WriteError() const { return m_out.Error; }

private:
    bool Open(const CPicture& first)
    {
        int error = 0;
        m_gif = EGifOpen(&m_out, WriteToFile, &error);
        if (m_gif == nullptr)
            return false;
        EGifSetGifVersion(m_gif, true);
        m_globalColors = first.Colors;
        ColorMapObject* map = GifMakeMapObject(256, m_globalColors.data());
        const bool ok = map != nullptr && EGifPutScreenDesc(m_gif, int(m_width), int(m_height), 8, 0, map) == GIF_OK;
        GifFreeMapObject(map);
        if (!ok)
            return false;
        // The NETSCAPE2.0 block with a loop count of 0: loop forever.
        static const GifByteType kLoopForever[3] = {1, 0, 0};
        m_screen.assign(size_t(m_width) * m_height, 0);
        return EGifPutExtensionLeader(m_gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
            && EGifPutExtensionBlock(m_gif, 11, "NETSCAPE2.0") == GIF_OK
            && EGifPutExtensionBlock(m_gif, 3, kLoopForever) == GIF_OK && EGifPutExtensionTrailer(m_gif) == GIF_OK;
    }

    void ChangedRectangle(const CPicture& picture, uint32_t& left, uint32_t& top, uint32_t& right,
                          uint32_t& bottom) const
    {
        left = m_width, top = m_height, right = 0, bottom = 0;
        for (uint32_t y = 0; y < m_height; ++y) {
            const uint32_t* now = &picture.Rgb[size_t(y) * m_width];
            const uint32_t* shown = &m_screen[size_t(y) * m_width];
            uint32_t first = 0;
            while (first < m_width && now[first] == shown[first])
                ++first;
            if (first == m_width)
                continue;
            uint32_t last = m_width;
            while (now[last - 1] == shown[last - 1])
                --last;
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = y + 1;
        }
        if (right == 0)  // nothing changed: one pixel carries the delay
            left = 0, top = 0, right = 1, bottom = 1;
    }

    bool PutFrame(const CPicture& picture, uint32_t delayCs, uint32_t left, uint32_t top, uint32_t right,
                  uint32_t bottom, bool ownColors)
    {
        GraphicsControlBlock control {};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = int(delayCs);
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const size_t length = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(m_gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_OK)
            return false;
        ColorMapObject* map = nullptr;
        if (ownColors) {
            map = GifMakeMapObject(256, picture.Colors.data());
            if (map == nullptr)
                return false;
        }
        bool ok =
            EGifPutImageDesc(m_gif, int(left), int(top), int(right - left), int(bottom - top), false, map) == GIF_OK;
        GifFreeMapObject(map);
        for (uint32_t y = top; ok && y < bottom; ++y) {
            GifPixelType* row = const_cast<GifPixelType*>(&picture.Indexes[size_t(y) * m_width + left]);
            ok = EGifPutLine(m_gif, row, int(right - left)) == GIF_OK;
        }
        ++m_frames;
        return ok;
    }

    GifSink m_out;
    uint32_t m_width;
    uint32_t m_height;
    GifFileType* m_gif = nullptr;
    std::array<GifColorType, 256> m_globalColors {};
    std::vector<uint32_t> m_screen;  // each pixel's colour as a viewer shows it now
    uint32_t m_frames = 0;
};

}  // namespace

GifExportResult ExportGif(const CVidMovie& movie, std::FILE* out, const GifProgress& progress)
{
    GifExportResult result;
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    if (frames.Count == 0) {
        result.Message = "The movie has no frames.";
        return result;
    }
    const uint16_t width = movie.File().Width();
    const uint16_t height = movie.File().Height();
    CPictureSurface surface(width, height);
    surface.Create(width, height);
    if (surface.Bits() == nullptr || width == 0 || height == 0) {
        result.Message = PictureTooLargeMessage(width, height);
        return result;
    }

    CGifStream gif(out, width, height);
    // A picture waits here until the next one shows when it ends, so that
    // one too short to show can give its time to the next, and one that
    // looks the same as the next simply shows longer.
    CPicture pending, current;
    uint32_t pendingStartCs = 0;
    bool havePending = false;
    bool ok = true;
    for (uint32_t i = 0; i < frames.Count && ok; ++i) {
        DecodeEntry(frames[i], surface);
        if (progress)
            progress(i + 1, frames.Count);
        if (frames[i].End <= frames[i].Start)
            continue;  // shown for no time: its changes show with the next picture
        current.Take(surface);
        if (!havePending) {
            std::swap(pending, current);
            havePending = true;
            continue;  // the first picture shows from the movie's start
        }
        if (current.Rgb == pending.Rgb)
            continue;
        const uint32_t startCs = std::max(CsFromSamples(frames[i].Start), pendingStartCs);
        if (startCs - pendingStartCs >= kShortestDelayCs) {
            ok = gif.Write(pending, startCs - pendingStartCs);
            pendingStartCs = startCs;
        }
        std::swap(pending, current);
    }
    if (ok && havePending) {
        const uint32_t endCs = CsFromSamples(frames[frames.Count - 1].End);
        ok = gif.Write(pending, std::max(endCs - std::min(endCs, pendingStartCs), kShortestDelayCs));
    }
    if (ok && !havePending) {  // every frame shown for no time: the last picture, briefly
        current.Take(surface);
        ok = gif.Write(current, kShortestDelayCs);
    }
    result.Pictures = gif.Frames();
    const bool closed = gif.Close();
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    const int error = gif.WriteError() != 0 ? gif.WriteError() : !flushed ? errno : 0;
    if (!closed || !ok || !flushed || std::ferror(out)) {
        result.Message = error != 0 ? SystemReason(error) : "The GIF file could not be written.";
        return result;
    }
    result.Ok = true;
    return result;
}
