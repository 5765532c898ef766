// Compressing streams and the compression-options dialog hook.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/avifile/avifile.h"
#include "platform/avifile/compressors.h"
#include "platform/dib.h"

namespace {

// Puts a compressor in front of an AVI video stream and keeps the hook for a dialog that fills in
// compression options. AVIMakeCompressedStream checks its arguments and wraps the source and a new
// compressor in a CCompressedStream. The format must be set on that wrapper before the first
// write; each picture is then compressed and handed down to the source. The dialog sits in one
// process-wide slot, which AVISaveOptions asks stream by stream, and AVISaveOptionsFree releases
// the buffers the options hold.
AviSaveOptionsDialog& InstalledDialog()
{
    static AviSaveOptionsDialog dialog;
    return dialog;
}

// Takes pictures, hands samples to the stream below. Holds a reference to
// it for as long as it lives.
class CCompressedStream final : public IAviStream
{
public:
    CCompressedStream(PAVISTREAM source, std::unique_ptr<IAviCompressor> compressor)
        : m_source(source), m_compressor(std::move(compressor))
    {
        m_source->AddRef();
    }

    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override
    {
        // Kept in a local because the members are gone after the delete.
        const uint32_t left = --m_refs;
        if (left == 0) {
            m_source->Release();
            delete this;
        }
        return left;
    }

    HRESULT SetFormat(int32_t position, const void* format, int32_t size) override
    {
        if (format == nullptr || size < int32_t(sizeof(BITMAPINFOHEADER)))
            return AVIERR_BADPARAM;
        // The format is taken once, at position 0. A call that fails leaves m_formatSet false, so
        // a later one still gets past this check.
        if (position != 0 || m_formatSet)
            return AVIERR_UNSUPPORTED;
        BITMAPINFOHEADER input;
        // Copied out, as the caller's pointer need not be aligned for the struct.
        std::memcpy(&input, format, sizeof input);
        BITMAPINFOHEADER output {};
        HRESULT result = m_compressor->Begin(input, output);
        if (result == AVIERR_OK)
            result = m_source->SetFormat(0, &output, sizeof output);
        if (result != AVIERR_OK)
            return result;
        // A negative height marks a top-down picture: -120 gives 120 rows. Widening before the
        // negation keeps the lowest int32_t from overflowing.
        const uint64_t rows = input.biHeight < 0 ? -int64_t(input.biHeight) : input.biHeight;
        m_pictureBytes = uint64_t(DibStride(uint32_t(input.biWidth), 24)) * rows;
        m_formatSet = true;
        return AVIERR_OK;
    }

    HRESULT Write(int32_t start, int32_t samples, const void* data, int32_t bytes, uint32_t) override
    {
        if (!m_formatSet)
            return AVIERR_BADFORMAT;
        if (data == nullptr || samples != 1)
            return AVIERR_BADPARAM;
        // Compress is given no length, so a short buffer has to be stopped here. The sign is
        // tested first: -1 cast to uint64_t would pass as a huge size.
        if (bytes < 0 || uint64_t(bytes) < m_pictureBytes)
            return AVIERR_BADSIZE;
        const uint8_t* sample = nullptr;
        uint32_t sampleBytes = 0;
        const HRESULT result = m_compressor->Compress(static_cast<const uint8_t*>(data), sample, sampleBytes);
        if (result != AVIERR_OK)
            return result;
        // Each sample goes down as a key frame, whatever flags the caller gave.
        return m_source->Write(start, 1, sample, int32_t(sampleBytes), AVIIF_KEYFRAME);
    }

    AVISTREAMINFOA Info() const override { return m_source->Info(); }

private:
    ~CCompressedStream() = default;

    uint32_t m_refs = 1;
    PAVISTREAM m_source;
    std::unique_ptr<IAviCompressor> m_compressor;
    bool m_formatSet = false;
    uint64_t m_pictureBytes = 0;
};

}  // namespace

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, const AVICOMPRESSOPTIONS* options,
                                const void* handler)
{
    if (compressed == nullptr || options == nullptr)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    if (source == nullptr)
        return AVIERR_BADHANDLE;
    if (handler != nullptr)
        return AVIERR_UNSUPPORTED;
    if (source->Info().fccType != streamtypeVIDEO)
        return AVIERR_UNSUPPORTED;
    // Looked up first so that an unknown handler gets its own error and a null from
    // MakeAviCompressor can be reported as lack of memory.
    if (FindAviCompressor(options->fccHandler) == nullptr)
        return AVIERR_NOCOMPRESSOR;
    std::unique_ptr<IAviCompressor> compressor = MakeAviCompressor(options->fccHandler, options->dwQuality);
    if (!compressor)
        return AVIERR_MEMORY;
    // Starts with one reference, which the caller must Release.
    auto* made = new (std::nothrow) CCompressedStream(source, std::move(compressor));
    if (made == nullptr)
        return AVIERR_MEMORY;
    *compressed = made;
    return AVIERR_OK;
}

void SetAviSaveOptionsDialog(AviSaveOptionsDialog dialog) { InstalledDialog() = std::move(dialog); }

int AVISaveOptions(void* owner, uint32_t, int streamCount, PAVISTREAM* streams, AVICOMPRESSOPTIONS** options)
{
    const AviSaveOptionsDialog& dialog = InstalledDialog();
    if (!dialog || streamCount <= 0 || streams == nullptr || options == nullptr)
        return 0;
    for (int i = 0; i < streamCount; ++i) {
        // A refusal at the second of three streams leaves the first one's options as the dialog
        // set them and never asks about the third.
        if (options[i] == nullptr || !dialog(owner, streams[i], *options[i]))
            return 0;
    }
    return 1;
}

HRESULT AVISaveOptionsFree(int streamCount, AVICOMPRESSOPTIONS** options)
{
    if (options == nullptr)
        return AVIERR_BADPARAM;
    for (int i = 0; i < streamCount; ++i) {
        AVICOMPRESSOPTIONS* one = options[i];
        if (one == nullptr)
            continue;
        // The buffers must come from malloc. Clearing the fields below lets a repeated call free
        // only nulls; the structs themselves stay the caller's.
        std::free(one->lpFormat);
        std::free(one->lpParms);
        one->lpFormat = nullptr;
        one->cbFormat = 0;
        one->lpParms = nullptr;
        one->cbParms = 0;
    }
    return AVIERR_OK;
}
