#pragma once
// Where an AVI export's pictures come from: in order, each at its video
// sample (its start tick). CInlineSource renders on the driving thread and
// gives the picture for the writer to compress; CPoolSource renders there
// and has worker threads compress (CCompressionPool); CConverterSource
// renders and converts on a thread of its own for a "DIB " file
// (CPictureConverter). Each owns the renderer it draws with from its
// construction until Stop gives it back (converting again, as it came).
//
// Threads: one thread, the job's, calls every operation. A pool's workers
// touch only the inputs it handed them; a converter's thread uses the
// renderer between a Next and the following Next or Stop, and nothing else
// reads or writes it meanwhile (Renderer() included).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "export/compression_pool.h"
#include "export/picture_converter.h"
#include "platform/avifile/avifile.h"
#include "playback/frame_renderer.h"
#include "vid/movie.h"

// One picture to write: a bitmap for the writer to compress (or store), or
// a sample a worker has compressed already.
struct ExportPicture
{
    HBITMAP Bitmap = nullptr;  // null for a compressed sample
    const uint8_t* Bytes = nullptr;  // the sample, when Bitmap is null
    uint32_t Size = 0;
    HRESULT Result = 0;  // the worker's compressor's
    int32_t Tick = 0;  // the video sample it is written at
};

class IPictureSource
{
public:
    using Clock = std::chrono::steady_clock;
    virtual ~IPictureSource() = default;

    // The next picture in order, when one is ready; valid until Release.
    virtual bool Next(ExportPicture& picture) = 0;
    // The picture Next gave is written.
    virtual void Release() = 0;
    // Gets pictures under way (without `wait`, until about `deadline` at
    // most); true when it moved anything on.
    virtual bool Prepare(bool wait, Clock::time_point deadline) = 0;
    // Blocks until Next has a picture.
    virtual void Wait() = 0;
    // Every picture was given and written.
    virtual bool Ended() const = 0;
    // The tick of the next picture to be written, while not ended.
    virtual uint32_t NextTick() const = 0;
    // Entries of the frame table rendered so far, as the job reports them.
    virtual uint32_t Position() const = 0;
    virtual const CFrameRenderer& Renderer() const = 0;
    // Ends its threads (pictures not yet written are dropped) and gives the
    // renderer back.
    virtual std::unique_ptr<CFrameRenderer> Stop() = 0;
};

// Decodes the frames after the renderer's entry that share `tick`: the
// picture after the last of them is the one written there.
void RenderTick(CFrameRenderer& renderer, uint32_t tick);

// A source that gives one picture a step, rendered in the renderer it owns.
class CStepwiseSource : public IPictureSource
{
public:
    bool Prepare(bool wait, Clock::time_point deadline) override;
    void Wait() override { }
    bool Ended() const override { return m_ended; }
    uint32_t NextTick() const override { return m_reportedTick; }
    uint32_t Position() const override { return m_position; }
    const CFrameRenderer& Renderer() const override { return *m_renderer; }

protected:
    // The renderer holds the first picture, at tick 0.
    explicit CStepwiseSource(std::unique_ptr<CFrameRenderer> renderer) : m_renderer(std::move(renderer)) { }
    // Gives the renderer's picture at m_tick (once a step), noting what the
    // step reports; false when it was given this step or none is left. The
    // renderer and m_tick are to be this thread's.
    bool Give(HBITMAP bitmap, ExportPicture& picture, bool& more);
    // Give has a picture to give this step.
    bool Ready() const { return m_ready; }

    std::unique_ptr<CFrameRenderer> m_renderer;
    uint32_t m_tick = 0;  // of the picture in the renderer, or being made there
    bool m_ended = false;

private:
    bool m_ready = true;  // the next picture is to be given this step
    uint32_t m_reportedTick = 0;
    uint32_t m_position = 0;
};

// Each Next gives the renderer's picture; Release renders the next one.
class CInlineSource : public CStepwiseSource
{
public:
    explicit CInlineSource(std::unique_ptr<CFrameRenderer> renderer) : CStepwiseSource(std::move(renderer)) { }

    bool Next(ExportPicture& picture) override;
    void Release() override;
    std::unique_ptr<CFrameRenderer> Stop() override { return std::move(m_renderer); }
};

// The renderer's pictures go, as 8-bit pictures and colours, to workers
// that make the 24-bit picture and compress it.
class CPoolSource : public IPictureSource
{
public:
    explicit CPoolSource(std::unique_ptr<CFrameRenderer> renderer) : m_renderer(std::move(renderer)) { }

    // Begins `workers` compressors of `options`; false when they, memory or
    // the threads can't be had (Stop then gives the renderer back as it was).
    bool Start(const AVICOMPRESSOPTIONS& options, uint32_t workers, std::function<void()> sampleDone);

    bool Next(ExportPicture& picture) override;
    void Release() override { m_pool.Release(); }
    bool Prepare(bool wait, Clock::time_point deadline) override;
    void Wait() override { m_pool.WaitForOldest(); }
    bool Ended() const override { return m_allHandedOver && m_pool.InFlight() == 0; }
    uint32_t NextTick() const override;
    uint32_t Position() const override { return m_renderer->Position(); }
    const CFrameRenderer& Renderer() const override { return *m_renderer; }
    std::unique_ptr<CFrameRenderer> Stop() override;

private:
    std::unique_ptr<CFrameRenderer> m_renderer;
    CCompressionPool m_pool;
    uint32_t m_tick = 0;  // of the picture in the renderer
    bool m_allHandedOver = false;  // every picture went to the pool
};

// The next picture is rendered and converted on the converter's thread
// while the last one is written.
class CConverterSource : public CStepwiseSource
{
public:
    explicit CConverterSource(std::unique_ptr<CFrameRenderer> renderer) : CStepwiseSource(std::move(renderer)) { }

    // False when the thread or its second section can't be had (Stop then
    // gives the renderer back as it was).
    bool Start();

    bool Next(ExportPicture& picture) override;
    void Release() override { }
    std::unique_ptr<CFrameRenderer> Stop() override;

private:
    // Between the converter's Next and its Wait, m_tick and the renderer
    // are the converter thread's.
    CPictureConverter m_converter;
};
