/*
 * Turns the frame table into one picture per start tick and hands the pictures out in order, by
 * three routes. The stepwise sources give at most one picture until Prepare allows another, while
 * the pool source renders ahead into worker inputs and gives back the oldest sample. m_tick
 * belongs to the picture in the renderer, so it has to move together with NextFrame.
 */
#include "export/picture_source.h"

#include <cstring>
#include <thread>
#include <vector>

void RenderTick(CFrameRenderer& renderer, uint32_t tick)
{
    const CGrowArray<CMovieFrame>& frames = renderer.Movie().Frames();
    uint32_t start = 0;
    // With entries at ticks 4, 4, 4 and 7 and the renderer on the first, two NextFrame calls leave
    // the third on the surface; the entry at 7 waits for the next picture.
    while (renderer.Position() + 1 < frames.Count && frames[renderer.Position() + 1].Start / kSamplesPerTick == tick)
        renderer.NextFrame(start);
}

bool CStepwiseSource::Give(HBITMAP bitmap, ExportPicture& picture, bool& more)
{
    const CGrowArray<CMovieFrame>& frames = m_renderer->Movie().Frames();
    if (!m_ready || m_renderer->Position() >= frames.Count) {
        if (m_ready)
            m_ended = true;
        return false;
    }
    m_ready = false;
    more = m_renderer->Position() + 1 < frames.Count;
    // The next tick and the position are noted here because a converter's thread may move the
    // renderer on right afterwards, and NextTick and Position must not read it then.
    m_reportedTick = more ? frames[m_renderer->Position() + 1].Start / kSamplesPerTick : 0;
    m_position = more ? m_renderer->Position() + 1 : frames.Count;
    picture = {};
    picture.Bitmap = bitmap;
    picture.Tick = int32_t(m_tick);
    return true;
}

bool CStepwiseSource::Prepare(bool, Clock::time_point)
{
    // The next picture is given at the next step.
    if (m_ended || m_ready)
        return false;
    m_ready = true;
    return true;
}

bool CInlineSource::Next(ExportPicture& picture)
{
    bool more = false;
    return Give(m_renderer->Bitmap(), picture, more);
}

void CInlineSource::Release()
{
    uint32_t tick = 0;
    if (m_renderer->NextFrame(tick)) {
        m_tick = tick;
        RenderTick(*m_renderer, m_tick);
    } else {
        m_ended = true;
    }
}

bool CPoolSource::Start(const AVICOMPRESSOPTIONS& options, uint32_t workers, std::function<void()> sampleDone)
{
    // hardware_concurrency may return 0 when the number is not known, so at least one worker is
    // asked for.
    const uint32_t count = workers != 0 ? workers : std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<IAviCompressor>> compressors;
    for (uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<IAviCompressor> compressor = MakeAviCompressor(options.fccHandler, options.dwQuality);
        BITMAPINFOHEADER format {};
        if (!compressor || compressor->Begin(m_renderer->Info(), format) != AVIERR_OK)
            return false;
        compressors.push_back(std::move(compressor));
    }
    // The workers get the 8-bit picture and its colours and make the 24-bit
    // picture themselves: the driving thread only decodes.
    const CPictureSurface& surface = m_renderer->Surface();
    const size_t pixelBytes = size_t(surface.Stride()) * surface.Height();
    const uint32_t width = surface.Width();
    const uint32_t height = surface.Height();
    const size_t sourceStride = surface.Stride();
    const size_t stride = DibStride(width, 24);
    // Captures by value, so a worker needs nothing from the renderer, which may have moved on. An
    // input is the pixel rows, then 256 colours: a stride of 640 and 480 rows take 307200 + 1024
    // bytes.
    auto prepare = [=](const uint8_t* input, uint8_t* picture) {
        RGBQUAD colours[256];
        std::memcpy(colours, input + pixelBytes, sizeof colours);
        ConvertRowsTo24Bit(input, sourceStride, colours, width, height, 0, height, picture, stride);
    };
    if (!m_pool.Start(std::move(compressors), pixelBytes + 256 * sizeof(RGBQUAD), m_renderer->Info().biSizeImage,
                      prepare, std::move(sampleDone)))
        return false;
    // Switched off only once the pool has started, so a failed Start leaves the renderer
    // converting as before.
    m_renderer->SetConverting(false);
    return true;
}

bool CPoolSource::Next(ExportPicture& picture)
{
    CCompressionPool::Sample sample;
    if (!m_pool.Oldest(sample))
        return false;
    picture = {};
    picture.Bytes = sample.Bytes;
    picture.Size = sample.Size;
    picture.Result = sample.Result;
    picture.Tick = sample.Position;
    return true;
}

bool CPoolSource::Prepare(bool wait, Clock::time_point deadline)
{
    bool moved = false;
    while (!m_allHandedOver) {
        uint8_t* input = m_pool.InputToFill();
        if (input == nullptr)
            break;
        // Later entries at this tick must be drawn before the copy, and the copy made before
        // NextFrame draws on the same surface.
        RenderTick(*m_renderer, m_tick);
        const CPictureSurface& surface = m_renderer->Surface();
        const size_t pixelBytes = size_t(surface.Stride()) * surface.Height();
        std::memcpy(input, surface.Bits(), pixelBytes);
        std::memcpy(input + pixelBytes, surface.ColorTable(), 256 * sizeof(RGBQUAD));
        m_pool.Submit(int32_t(m_tick));
        uint32_t tick = 0;
        if (m_renderer->NextFrame(tick))
            m_tick = tick;
        else
            m_allHandedOver = true;
        moved = true;
        // Tested after a picture, so a call that finds a free input hands over at least one, even
        // past the deadline.
        if (!wait && Clock::now() >= deadline)
            break;
    }
    return moved;
}

uint32_t CPoolSource::NextTick() const { return m_pool.InFlight() != 0 ? uint32_t(m_pool.OldestPosition()) : m_tick; }

std::unique_ptr<CFrameRenderer> CPoolSource::Stop()
{
    m_pool.Stop();
    m_renderer->SetConverting(true);
    return std::move(m_renderer);
}

bool CConverterSource::Start()
{
    // Stored pictures need no compressing: they go straight to the file
    // from the 24-bit picture, which one thread makes while the last is written.
    m_renderer->SetConverting(false);
    auto render = [this] {
        uint32_t tick = 0;
        // The result needs no check: a picture is asked for only after Give found a further entry.
        m_renderer->NextFrame(tick);
        m_tick = tick;
        RenderTick(*m_renderer, m_tick);
        return m_renderer->TakeChangedRows();
    };
    if (m_converter.Start(*m_renderer->Section(), m_renderer->Surface(), render))
        return true;
    m_renderer->SetConverting(true);
    return false;
}

bool CConverterSource::Next(ExportPicture& picture)
{
    // Waiting now would wait for the picture under way.
    if (!Ready())
        return false;
    bool more = false;
    // The picture at m_tick: the renderer and m_tick are this thread's
    // again once the converter gave it.
    if (!Give(m_converter.Wait(), picture, more))
        return false;
    // The next picture is made while this one is written.
    if (more) {
        // The converter fills the other section and picture.Tick is already a copy, so the picture
        // given stays intact while m_tick moves on.
        m_converter.Next();
    } else {
        uint32_t tick = 0;
        m_renderer->NextFrame(tick);
        m_ended = true;
    }
    return true;
}

std::unique_ptr<CFrameRenderer> CConverterSource::Stop()
{
    // The thread has to end before the renderer is touched here or given away.
    m_converter.Stop();
    m_renderer->SetConverting(true);
    return std::move(m_renderer);
}
