#include "encode/movie_encoder.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "vid/movie.h"

namespace {

// A scene waits whole, up to this many pictures or bytes, before its
// palette is chosen; a longer one goes on with the same palette while it
// still fits.
constexpr size_t kSceneFrames = 300;
constexpr size_t kSceneBytes = size_t(256) << 20;
// Colour histograms of consecutive pictures that share less than this
// part of their pixels mark a cut.
constexpr double kCutShare = 0.55;
// ... and whose colours moved by more than this many levels on average in
// some channel (the distance between the channel's histograms): a slow fade
// of a flat colour crosses the coarse cells at once, but moves little.
constexpr double kCutLevels = 10.0;
constexpr size_t kCells = 512;
// The palette in force holds while it costs pictures at most twice what it
// cost those it was made for, plus a little for palettes that fit exactly.
constexpr double kLossFactor = 2.0;
constexpr double kLossSlack = 4.0;
constexpr uint32_t kCostStep = 4;  // the cost is measured on every 4th pixel of every 4th row

// Of every other pixel: a coarse colour histogram (512 cells), then one of
// 256 levels for each channel.
std::vector<uint32_t> Histogram(const RgbPicture& picture)
{
    std::vector<uint32_t> bins(kCells + 3 * 256, 0);
    for (size_t i = 0; i + 2 < picture.Pixels.size(); i += 6) {
        const uint8_t* p = picture.Pixels.data() + i;
        ++bins[(p[0] >> 5) << 6 | (p[1] >> 5) << 3 | p[2] >> 5];
        for (int c = 0; c < 3; ++c)
            ++bins[kCells + 256 * c + p[c]];
    }
    return bins;
}

}  // namespace

double PsnrOf(uint64_t squaredError, uint64_t values)
{
    if (squaredError == 0 || values == 0)
        return kExactPsnr;
    const double mse = double(squaredError) / double(values);
    return std::min(kExactPsnr, 10.0 * std::log10(255.0 * 255.0 / mse));
}

CMovieEncoder::CMovieEncoder(CVidWriter& writer, uint16_t baseDelay, const EncodeSettings& settings)
    : m_writer(writer), m_baseDelay(baseDelay), m_settings(settings)
{
}

bool CMovieEncoder::IsCut(const RgbPicture& picture)
{
    std::vector<uint32_t> histogram = Histogram(picture);
    const bool first = m_histogram.empty();
    uint64_t shared = 0, total = 0;
    for (size_t i = 0; !first && i < kCells; ++i) {
        shared += std::min(histogram[i], m_histogram[i]);
        total += histogram[i];
    }
    double moved = 0;
    for (int c = 0; !first && total != 0 && c < 3; ++c) {
        int64_t before = 0, now = 0, distance = 0;
        for (size_t level = 0; level < 256; ++level) {
            before += m_histogram[kCells + 256 * c + level];
            now += histogram[kCells + 256 * c + level];
            distance += now > before ? now - before : before - now;
        }
        moved = std::max(moved, double(distance) / double(total));
    }
    m_histogram.swap(histogram);
    return !first && total != 0 && double(shared) < kCutShare * double(total) && moved > kCutLevels;
}

VidWriteResult CMovieEncoder::AddPicture(RgbPicture picture, uint16_t delay)
{
    try {
        if (m_sceneLimit == 0) {
            const size_t bytes = std::max<size_t>(1, picture.Pixels.size());
            m_sceneLimit = std::clamp<size_t>(kSceneBytes / bytes, 1, kSceneFrames);
        }
        const bool cut = m_settings.Palette == PaletteMode::Scene && IsCut(picture);
        if (cut || m_scene.size() == m_sceneLimit) {
            if (VidWriteResult written = WriteScene(cut); !written.Ok())
                return written;
        }
        m_scene.push_back({std::move(picture), delay});
        if (m_settings.Palette == PaletteMode::Frame)
            return WriteScene(true);
        return {};
    } catch (const std::bad_alloc&) {
        return {VidWriteStatus::OutOfMemory, "There is not enough memory to keep the pictures of a scene."};
    }
}

VidWriteResult CMovieEncoder::AddIndexed(const VidPicture& picture, uint16_t delay)
{
    if (VidWriteResult written = Flush(); !written.Ok())
        return written;
    // What the format's 6 bits make of the picture's own colours.
    uint64_t counts[256] = {};
    for (uint8_t index : picture.Pixels)
        ++counts[index];
    uint64_t error = 0;
    for (size_t i = 0; i < picture.Palette.size() && i < 256; ++i) {
        const VidColor& c = picture.Palette[i];
        const int dr = c.Red - VidShown(c.Red), dg = c.Green - VidShown(c.Green), db = c.Blue - VidShown(c.Blue);
        error += counts[i] * uint64_t(dr * dr + dg * dg + db * db);
    }
    const VidWriteResult written = Write(picture, delay, PsnrOf(error, uint64_t(picture.Pixels.size()) * 3));
    if (written.Ok())
        m_slots.Written(picture);
    return written;
}

VidWriteResult CMovieEncoder::Flush()
{
    try {
        return WriteScene(false);
    } catch (const std::bad_alloc&) {
        return {VidWriteStatus::OutOfMemory, "There is not enough memory to write the pictures of a scene."};
    }
}

bool CMovieEncoder::ChoosePalette(const std::vector<const RgbPicture*>& pictures, std::string& error)
{
    EncodePalette palette;
    if (!BuildPalette(pictures, m_settings.Colors, palette, error))
        return false;
    m_mapper.SetPalette(palette);
    m_slots.NewPalette();
    m_hasPalette = true;
    double cost = 0;
    for (const RgbPicture* picture : pictures)
        cost = std::max(cost, m_mapper.Cost(*picture, kCostStep));
    m_paletteCost = cost;
    return true;
}

VidWriteResult CMovieEncoder::WriteScene(bool cut)
{
    if (m_scene.empty())
        return {};
    // Pictures that each hold few enough colours to keep them all get
    // palettes of their own, laid onto the slots of the frame before: a
    // palette that animates keeps its pixels still, where one palette for
    // the scene would give the moving colours other indexes in every frame.
    if (m_settings.Palette == PaletteMode::Scene) {
        bool each = true;
        for (size_t i = 0; each && i < m_scene.size(); ++i)
            each = HoldAtMost({&m_scene[i].Picture}, m_settings.Colors);
        if (each)
            return WriteOwnPalettes();
    }
    // The palette is judged on the scene's first, middle and last pictures.
    std::vector<const RgbPicture*> judged = {&m_scene.front().Picture};
    if (m_scene.size() > 2)
        judged.push_back(&m_scene[m_scene.size() / 2].Picture);
    if (m_scene.size() > 1)
        judged.push_back(&m_scene.back().Picture);
    bool fresh = !m_hasPalette || (cut && m_settings.Palette != PaletteMode::Movie);
    if (!fresh && m_settings.Palette == PaletteMode::Scene) {
        for (const RgbPicture* picture : judged)
            fresh = fresh || m_mapper.Cost(*picture, kCostStep) > m_paletteCost * kLossFactor + kLossSlack;
    }
    if (fresh) {
        std::vector<const RgbPicture*> all;
        for (const Waiting& waiting : m_scene)
            all.push_back(&waiting.Picture);
        std::string error;
        if (!ChoosePalette(all, error))
            return {VidWriteStatus::OutOfMemory, error};
    }

    for (Waiting& waiting : m_scene) {
        if (VidWriteResult written = WriteMapped(waiting); !written.Ok()) {
            m_scene.clear();
            return written;
        }
    }
    m_scene.clear();
    return {};
}

VidWriteResult CMovieEncoder::WriteOwnPalettes()
{
    for (Waiting& waiting : m_scene) {
        std::string error;
        VidWriteResult written;
        if (!ChoosePalette({&waiting.Picture}, error))
            written = {VidWriteStatus::OutOfMemory, error};
        if (written.Ok())
            written = WriteMapped(waiting);
        if (!written.Ok()) {
            m_scene.clear();
            return written;
        }
    }
    m_scene.clear();
    // The next scene is judged afresh, not against the last picture's colours.
    m_hasPalette = false;
    return {};
}

// Maps the picture onto the mapper's palette and writes it in its slots.
VidWriteResult CMovieEncoder::WriteMapped(Waiting& waiting)
{
    const RgbPicture& source = waiting.Picture;
    VidPicture indexed {source.Width, source.Height, {}, m_mapper.Palette().Colors};
    m_mapper.Map(source, m_settings.Dither, indexed.Pixels);
    uint64_t error = 0;
    for (size_t p = 0; p < indexed.Pixels.size(); ++p) {
        const VidColor& c = indexed.Palette[indexed.Pixels[p]];
        const uint8_t* s = source.Pixels.data() + p * 3;
        const int dr = s[0] - VidShown(c.Red), dg = s[1] - VidShown(c.Green), db = s[2] - VidShown(c.Blue);
        error += uint64_t(dr * dr + dg * dg + db * db);
    }
    VidPicture placed;
    m_slots.Place(indexed, placed);
    const VidWriteResult written = Write(placed, waiting.Delay, PsnrOf(error, uint64_t(source.Pixels.size())));
    if (written.Ok())
        waiting.Picture = {};
    return written;
}

VidWriteResult CMovieEncoder::Write(const VidPicture& picture, uint16_t delay, double psnr)
{
    const VidWriteStats before = m_writer.Stats();
    VidWriteResult added = m_writer.AddFrame(picture, delay);
    if (!added.Ok())
        return added;
    const VidWriteStats& after = m_writer.Stats();
    EncodedFrame frame;
    frame.Number = ++m_frames;
    frame.Start = m_start;
    frame.Ticks = uint32_t(m_baseDelay) + delay;
    frame.Kind = after.Run.Frames != before.Run.Frames ? VidBlockKind::RunFrame
        : after.Delta.Frames != before.Delta.Frames    ? VidBlockKind::DeltaFrame
                                                       : VidBlockKind::DeltaFrameFromRow;
    frame.Bytes = (after.Run.Bytes + after.Delta.Bytes + after.DeltaFromRow.Bytes)
        - (before.Run.Bytes + before.Delta.Bytes + before.DeltaFromRow.Bytes);
    frame.NewPalette = after.PaletteBlocks != before.PaletteBlocks;
    frame.Psnr = psnr;
    m_start += uint64_t(frame.Ticks) * kSamplesPerTick;
    m_psnrSum += psnr;
    if (m_report)
        m_report(frame);
    return {};
}
