#include "vid/vid_writer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vid/frame_coder.h"
#include "vid/movie.h"

namespace {

constexpr uint32_t kMaxFrames = 65535;
constexpr uint32_t kMaxSide = 65535;
constexpr const char* kFinishedMessage = "The movie is finished already.";
constexpr uint32_t kMaxChunk = 65535;  // samples of one sound chunk
constexpr uint64_t kMaxFileBytes = UINT32_MAX;  // readers count file bytes in 32 bits
constexpr uint32_t kPaletteBytes = 768;

VidWriteResult Refusal(VidWriteStatus status, std::string message) { return {status, std::move(message)}; }

std::string Size(uint64_t width, uint64_t height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

CVidWriter::CVidWriter(uint16_t baseDelay, std::vector<uint8_t> sound)
    : m_baseDelay(baseDelay), m_sound(std::move(sound))
{
    // Frame count, width and height are filled in by Finish.
    m_bytes = {'V', 'I', 'D', 0, 0, 0, 0, 0, 0, 0, 0};
    AppendU16(m_bytes, baseDelay);
    AppendU16(m_bytes, 0);
}

CVidWriter::~CVidWriter() = default;

VidWriteResult CVidWriter::AddFrame(const VidPicture& picture, uint16_t delay)
{
    const uint64_t end = m_timeline + (uint64_t(m_baseDelay) + delay) * kSamplesPerTick;
    VidWriteResult result = CheckFrame(picture, end);
    if (result.Ok())
        result = PrepareCoder(picture.Width, picture.Height);
    if (!result.Ok())
        return result;

    const Mark mark = MarkEnd();
    uint8_t palette[kPaletteBytes] {};
    StoredPalette(picture.Palette, palette);
    const bool newPalette = !m_hasPalette || std::memcmp(palette, m_palette, kPaletteBytes) != 0;
    if (newPalette) {
        m_bytes.push_back(uint8_t(VidBlockKind::Palette));
        m_bytes.insert(m_bytes.end(), palette, palette + kPaletteBytes);
    }
    // Exactly the samples of the frame's own duration, so the frame lasts its
    // delay and every sample lands where it stands in the input.
    AppendSound(end);
    const size_t frameAt = m_bytes.size();
    const VidBlockKind kind =
        m_coder->AppendFrame(m_frames != 0 ? m_previous.data() : nullptr, picture.Pixels.data(), delay, m_bytes);
    result = KeepIfItFits(mark);
    if (!result.Ok())
        return result;

    CountFrame(kind, m_bytes.size() - frameAt);
    if (newPalette) {
        ++m_stats.PaletteBlocks;
        std::memcpy(m_palette, palette, kPaletteBytes);
        m_hasPalette = true;
    }
    ++m_frames;
    m_timeline = end;
    m_stats.DurationSamples = std::max<uint64_t>(m_timeline, m_sound.size());
    m_previous.assign(picture.Pixels.begin(), picture.Pixels.end());
    return {};
}

// Everything that refuses a frame before any byte is written; `end` is the
// sample its display ends at.
VidWriteResult CVidWriter::CheckFrame(const VidPicture& picture, uint64_t end) const
{
    if (m_finished)
        return Refusal(VidWriteStatus::Finished, kFinishedMessage);
    const std::string frame = "Frame " + std::to_string(m_frames + 1);
    if (m_frames == kMaxFrames)
        return Refusal(VidWriteStatus::TooManyFrames,
                       "A .vid movie holds at most 65535 frames; frame 65536 is one too many.");
    const uint32_t width = picture.Width;
    const uint32_t height = picture.Height;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return Refusal(VidWriteStatus::BadPictureSize,
                       frame + " is " + Size(width, height)
                           + " pixels; a .vid picture is 1 to 65535 pixels wide and high.");
    if (m_frames != 0 && (width != m_width || height != m_height))
        return Refusal(VidWriteStatus::SizeMismatch,
                       frame + " is " + Size(width, height) + " pixels, but frame 1 is " + Size(m_width, m_height)
                           + "; all frames of a movie have one size.");
    const uint64_t pixels = uint64_t(width) * height;
    if (picture.Pixels.size() != pixels)
        return Refusal(VidWriteStatus::BadPixelCount,
                       frame + " has " + std::to_string(picture.Pixels.size()) + " pixel values; " + Size(width, height)
                           + " pixels need " + std::to_string(pixels) + ".");
    if (picture.Palette.size() > 256)
        return Refusal(VidWriteStatus::PaletteTooLarge,
                       frame + " has a palette of " + std::to_string(picture.Palette.size())
                           + " colours; a .vid palette holds at most 256.");
    if (std::max<uint64_t>(end, m_sound.size()) > kMaxTrackBytes)
        return Refusal(VidWriteStatus::TooLong,
                       "The movie would last more than 268435456 samples (about 6 hours 45 minutes), "
                       "longer than a .vid player can time.");
    return {};
}

// The first frame fixes the movie's size; its coder is made then (and kept
// when an earlier first frame was refused at the same size).
VidWriteResult CVidWriter::PrepareCoder(uint32_t width, uint32_t height)
{
    if (m_frames != 0 || (m_coder && width == m_width && height == m_height))
        return {};
    m_coder.reset(new (std::nothrow) CVidFrameCoder(width, height));
    if (!m_coder || !m_coder->Ready()) {
        m_coder.reset();
        return Refusal(VidWriteStatus::OutOfMemory,
                       "There is not enough memory to code pictures of " + Size(width, height) + " pixels.");
    }
    m_width = width;
    m_height = height;
    return {};
}

// The palette as a palette block stores it: 6-bit intensities, unused
// colours black.
void CVidWriter::StoredPalette(const std::vector<VidColor>& colors, uint8_t (&palette)[768])
{
    for (size_t i = 0; i < colors.size(); ++i) {
        palette[3 * i] = VidIntensity(colors[i].Red);
        palette[3 * i + 1] = VidIntensity(colors[i].Green);
        palette[3 * i + 2] = VidIntensity(colors[i].Blue);
    }
}

void CVidWriter::CountFrame(VidBlockKind kind, size_t bytes)
{
    VidCodingStats& stats = kind == VidBlockKind::RunFrame ? m_stats.Run
        : kind == VidBlockKind::DeltaFrame                 ? m_stats.Delta
                                                           : m_stats.DeltaFromRow;
    ++stats.Frames;
    stats.Bytes += bytes;
}

CVidWriter::Mark CVidWriter::MarkEnd() const { return {m_bytes.size(), m_soundDone}; }

// Takes back what was added since `mark` when the file has grown past what
// a .vid can hold, so that the movie stays as it was.
VidWriteResult CVidWriter::KeepIfItFits(const Mark& mark)
{
    if (m_bytes.size() <= kMaxFileBytes)
        return {};
    m_bytes.resize(mark.Bytes);
    m_soundDone = mark.SoundDone;
    return Refusal(VidWriteStatus::TooLong, "The movie would take 4 GiB or more, more than a .vid file can hold.");
}

// Sound up to sample `end` (or the end of the sound), in chunks of at most
// 65535 samples: kind 124 for the movie's first chunk, 125 after it.
void CVidWriter::AppendSound(uint64_t end)
{
    end = std::min<uint64_t>(end, m_sound.size());
    while (m_soundDone < end) {
        const uint16_t count = uint16_t(std::min<uint64_t>(end - m_soundDone, kMaxChunk));
        if (m_soundDone == 0) {
            m_bytes.push_back(uint8_t(VidBlockKind::Sound));
            m_bytes.insert(m_bytes.end(), {0, 0, 0});
        } else {
            m_bytes.push_back(uint8_t(VidBlockKind::SoundCont));
        }
        AppendU16(m_bytes, count);
        const uint8_t* samples = m_sound.data() + m_soundDone;
        m_bytes.insert(m_bytes.end(), samples, samples + count);
        m_soundDone += count;
    }
}

VidWriteResult CVidWriter::Finish(bool endMarker, std::vector<uint8_t>& file)
{
    if (m_finished)
        return Refusal(VidWriteStatus::Finished, kFinishedMessage);
    if (m_frames == 0)
        return Refusal(VidWriteStatus::NoFrames, "A movie needs at least one frame.");
    const Mark mark = MarkEnd();
    AppendSound(m_sound.size());
    if (endMarker)
        m_bytes.push_back(uint8_t(VidBlockKind::End));
    if (VidWriteResult fits = KeepIfItFits(mark); !fits.Ok())
        return fits;
    m_bytes[5] = uint8_t(m_frames);
    m_bytes[6] = uint8_t(m_frames >> 8);
    m_bytes[7] = uint8_t(m_width);
    m_bytes[8] = uint8_t(m_width >> 8);
    m_bytes[9] = uint8_t(m_height);
    m_bytes[10] = uint8_t(m_height >> 8);
    file = std::move(m_bytes);
    m_bytes.clear();
    m_finished = true;
    return {};
}
