#include "playback/frame_seeker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vid/decode.h"

namespace {

// Counts the pixels that writes reach, each once.
class CCoverage : public IPixelSink
{
public:
    CCoverage(uint32_t width, uint32_t height) : m_width(width), m_written(size_t(width) * height, false) { }
    void SetPalette(const CVidPaletteBlock*) override { }
    void SetPixel(uint16_t x, uint16_t y, uint8_t) override { Mark(x, y, 1); }
    void CopyRun(uint16_t x, uint16_t y, uint8_t count, const uint8_t*) override { Mark(x, y, count); }
    void FillRun(uint16_t x, uint16_t y, uint8_t count, uint8_t) override { Mark(x, y, count); }
    bool All() const { return m_count == m_written.size(); }

private:
    void Mark(uint32_t x, uint32_t y, uint32_t count)
    {
        for (size_t p = size_t(y) * m_width + x; count != 0 && p < m_written.size(); ++p, --count) {
            if (!m_written[p]) {
                m_written[p] = true;
                ++m_count;
            }
        }
    }
    uint32_t m_width;
    std::vector<bool> m_written;
    size_t m_count = 0;
};

}  // namespace

void CFrameSeeker::Reset(const CVidMovie* movie)
{
    m_movie = movie;
    m_checkpoints.clear();
    m_taken = 0;
    m_interval = 0;
    m_firstRenews = false;
    m_chain = kFresh;
    if (movie == nullptr || !movie->File().IsLoaded())
        return;
    m_width = movie->File().Width();
    m_height = movie->File().Height();
    m_pictureBytes = size_t(m_width) * m_height;
    const uint32_t frames = movie->Frames().Count;
    if (m_pictureBytes == 0 || frames == 0)
        return;
    // A first entry that brings a palette and writes every pixel makes any
    // picture that of a fresh replay (what movies usually start with).
    const CMovieFrame& first = movie->Frames()[0];
    CCoverage coverage(m_width, m_height);
    if (first.Palette != nullptr)
        ::DecodeEntry(first, coverage);
    m_firstRenews = first.Palette != nullptr && coverage.All();
    const uint64_t budget =
        std::max<uint64_t>(kMinBudgetBytes, uint64_t(movie->File().FileSize()) * kBudgetPercentOfFile / 100);
    const uint64_t most = budget / m_pictureBytes;
    if (most == 0)
        return;  // a picture larger than the budget: every seek replays
    m_interval = uint32_t(std::max<uint64_t>(kMinInterval, (frames + most - 1) / most));
    // Slots only; a picture is allocated when its checkpoint is taken.
    m_checkpoints.resize(frames / m_interval);
}

void CFrameSeeker::PictureRenewed() { m_chain = kFresh; }

void CFrameSeeker::Decode(uint32_t index, IPixelSink& sink, const CPictureSurface& picture)
{
    if (m_movie == nullptr || index >= m_movie->Frames().Count)
        return;
    ::DecodeEntry(m_movie->Frames()[index], sink);
    if (index == 0 ? m_chain == kFresh || m_chain == 0 || m_firstRenews : m_chain >= 0 && int64_t(index) == m_chain + 1)
        m_chain = index;  // entry 0 again on its own picture changes nothing
    else
        m_chain = kUnknown;
    if (m_chain == int64_t(index) && m_interval != 0 && (index + 1) % m_interval == 0)
        Take(index, picture);
}

void CFrameSeeker::Take(uint32_t index, const CPictureSurface& picture)
{
    const uint32_t slot = (index + 1) / m_interval - 1;
    if (slot >= m_checkpoints.size() || m_checkpoints[slot].Pixels)
        return;
    // Without a palette the picture took no writes: a replay costs nothing
    // to keep exact there, and a checkpoint could not give back "no palette".
    if (picture.PaletteBlock() == nullptr || picture.Bits() == nullptr || picture.Width() != m_width
        || picture.Height() != m_height)
        return;
    Checkpoint& checkpoint = m_checkpoints[slot];
    checkpoint.Pixels.reset(new (std::nothrow) uint8_t[m_pictureBytes]);
    if (!checkpoint.Pixels)
        return;
    for (uint32_t y = 0; y < m_height; ++y)
        std::memcpy(&checkpoint.Pixels[size_t(y) * m_width], picture.Bits() + size_t(y) * picture.Stride(), m_width);
    checkpoint.Palette = picture.PaletteBlock();
    ++m_taken;
}

void CFrameSeeker::Restore(const Checkpoint& checkpoint, IPixelSink& sink) const
{
    sink.SetPalette(checkpoint.Palette);
    // Runs of at most 127, as the decoders give them; they go on across rows.
    constexpr uint32_t kRun = 127;
    for (size_t p = 0; p < m_pictureBytes; p += kRun) {
        const uint32_t n = uint32_t(std::min<size_t>(kRun, m_pictureBytes - p));
        sink.CopyRun(uint16_t(p % m_width), uint16_t(p / m_width), uint8_t(n), &checkpoint.Pixels[p]);
    }
}

void CFrameSeeker::Seek(uint32_t index, IPixelSink& sink, const CPictureSurface& picture)
{
    if (m_movie == nullptr || index >= m_movie->Frames().Count)
        return;
    int64_t checkpointEntry = -1;
    const Checkpoint* checkpoint = nullptr;
    if (m_interval != 0) {
        for (size_t slot = std::min<size_t>((index + 1) / m_interval, m_checkpoints.size()); slot-- > 0;) {
            if (m_checkpoints[slot].Pixels) {
                checkpoint = &m_checkpoints[slot];
                checkpointEntry = int64_t(slot + 1) * m_interval - 1;
                break;
            }
        }
    }
    uint32_t next = 0;
    if (m_chain >= 0 && m_chain <= int64_t(index) && m_chain >= checkpointEntry) {
        next = uint32_t(m_chain) + 1;  // already on the way: go on from here
    } else if (checkpoint != nullptr) {
        Restore(*checkpoint, sink);
        m_chain = checkpointEntry;
        next = uint32_t(checkpointEntry) + 1;
    }
    for (uint32_t i = next; i <= index; ++i)
        Decode(i, sink, picture);
}
