/*
 * Builds an AVI file through the AVI services as a stack of streams: pictures go into a
 * compressing stream laid over the file's video stream, sound into a stream of its own, each made
 * when it is first needed. The calls share one AviFileState, whose lastResult carries a services
 * failure from one call to the next. A call refused by its opening checks leaves lastResult alone,
 * so writing can go on after it. Close takes the stack down again from the top.
 */
#include "export/avi_writer.h"

#include <cstring>
#include <new>

namespace {

// A DIB section's description; false for anything else (null included).
bool ReadSection(HBITMAP bitmap, DIBSECTION& section)
{
    // GetObject returns the bytes it filled in: an ordinary bitmap yields only the smaller BITMAP,
    // so the full size proves a DIB section.
    return GetObjectA(bitmap, int(sizeof section), &section) == int(sizeof section);
}

}  // namespace

CAviWriter::CAviWriter() { AVIFileInit(); }

CAviWriter::~CAviWriter()
{
    // The streams and the file must be released while the AVI services are still initialised, so
    // this precedes AVIFileExit. With no file open it does nothing.
    Close();
    AVIFileExit();
}

HRESULT CAviWriter::Open(const char* fileName, uint32_t videoScale, uint32_t videoRate, const WAVEFORMATEX* soundFormat)
{
    if (m_state)
        return AVIERR_ERROR;
    // Cleared before the file is opened, so a failed Open also forgets the previous file's error
    // number.
    m_closedWriteError = 0;
    PAVIFILE file = nullptr;
    const HRESULT result = AVIFileOpenA(&file, fileName, OF_WRITE | OF_CREATE, nullptr);
    if (result < 0)
        return result;
    m_state.reset(new (std::nothrow) AviFileState);
    if (!m_state) {
        // Without the record the file can't be kept: finish it empty.
        AVIFileRelease(file);
        return AVIERR_MEMORY;
    }
    m_state->file = file;
    if (soundFormat != nullptr)
        m_state->soundFormat = *soundFormat;
    m_state->videoScale = videoScale;
    m_state->videoRate = videoRate;
    return result;
}

// Callers have checked that a file is open. Rate over scale gives pictures per second: scale 1 and
// rate 15 make 15, scale 2 and rate 25 make 12.5.
HRESULT CAviWriter::CreateVideoStream(const DIBSECTION& section)
{
    AVISTREAMINFOA info {};
    info.fccType = streamtypeVIDEO;
    info.dwScale = m_state->videoScale;
    info.dwRate = m_state->videoRate;
    info.dwSuggestedBufferSize = section.dsBmih.biSizeImage;
    info.rcFrame = {0, 0, section.dsBmih.biWidth, section.dsBmih.biHeight};
    m_state->lastResult = AVIFileCreateStreamA(m_state->file, &m_state->videoStream, &info);
    return m_state->lastResult;
}

HRESULT CAviWriter::CreateAudioStream()
{
    const WAVEFORMATEX& format = m_state->soundFormat;
    AVISTREAMINFOA info {};
    info.fccType = streamtypeAUDIO;
    // The block size is in both scale and rate, so their quotient stays the sampling rate: 16-bit
    // mono at 11025 gives 22050 / 2 = 11025.
    info.dwScale = format.nBlockAlign;
    info.dwRate = format.nSamplesPerSec * format.nBlockAlign;
    info.dwSampleSize = format.nBlockAlign;
    info.dwQuality = 0xFFFFFFFF;
    m_state->lastResult = AVIFileCreateStreamA(m_state->file, &m_state->audioStream, &info);
    // If this fails, audioStream stays set without a format, but the latched result keeps
    // WriteSound from using it and Close still releases it.
    if (m_state->lastResult >= 0)
        m_state->lastResult = AVIStreamSetFormat(m_state->audioStream, 0, &format, sizeof format);
    return m_state->lastResult;
}

HRESULT CAviWriter::SetVideoFormat(const DIBSECTION& section)
{
    // The format is the header plus its colour table, but a DIBSECTION
    // carries the 40-byte header alone: sections with a table are not taken.
    if (section.dsBmih.biClrUsed != 0 || section.dsBmih.biSize != sizeof(BITMAPINFOHEADER))
        m_state->lastResult = AVIERR_BADFORMAT;
    else
        m_state->lastResult =
            AVIStreamSetFormat(m_state->compressedStream, 0, &section.dsBmih, int32_t(section.dsBmih.biSize));
    return m_state->lastResult;
}

HRESULT CAviWriter::CheckPictureCall(HBITMAP bitmap, DIBSECTION& section) const
{
    // This comes first because the last check reads m_state. Callers may use `section` only when 0
    // comes back.
    if (!m_state)
        return AVIERR_BADHANDLE;
    if (!ReadSection(bitmap, section))
        return AVIERR_BADPARAM;
    if (m_state->lastResult < 0)
        return AVIERR_ERROR;
    return 0;
}

HRESULT CAviWriter::SetCompression(HBITMAP bitmap, AVICOMPRESSOPTIONS* options, bool askUser, void* owner)
{
    DIBSECTION section;
    if (const HRESULT refused = CheckPictureCall(bitmap, section); refused < 0)
        return refused;
    // Also reached when WriteFrame has already made the plain stream. Nothing is latched, so the
    // stream in place can still be written to.
    if (m_state->compressedStream != nullptr)
        return AVIERR_COMPRESSOR;
    if (m_state->videoStream == nullptr && CreateVideoStream(section) < 0)
        return m_state->lastResult;

    AVICOMPRESSOPTIONS zeroed {};
    AVICOMPRESSOPTIONS* chosen = options != nullptr ? options : &zeroed;
    if (askUser && !AVISaveOptions(owner, 0, 1, &m_state->videoStream, &chosen)) {
        AVISaveOptionsFree(1, &chosen);
        // Latched like a failure: a cancelled dialog can't be shown again for this file, which has
        // to be closed and opened anew.
        m_state->lastResult = AVIERR_USERABORT;
        return m_state->lastResult;
    }
    // The compressor is made from the options before AVISaveOptionsFree releases what they hold,
    // so these two calls can't change places.
    m_state->lastResult = AVIMakeCompressedStream(&m_state->compressedStream, m_state->videoStream, chosen, nullptr);
    AVISaveOptionsFree(1, &chosen);
    if (m_state->lastResult < 0)
        return m_state->lastResult;

    // The program may have run on while the dialog was up, so the section read at the start can be
    // out of date.
    if (!ReadSection(bitmap, section)) {
        m_state->lastResult = AVIERR_BADPARAM;
        return m_state->lastResult;
    }
    if (SetVideoFormat(section) < 0)
        return m_state->lastResult;
    return 0;
}

HRESULT CAviWriter::WriteFrame(HBITMAP bitmap, int32_t position)
{
    DIBSECTION section;
    if (const HRESULT refused = CheckPictureCall(bitmap, section); refused < 0)
        return refused;
    if (m_state->videoStream == nullptr && CreateVideoStream(section) < 0)
        return m_state->lastResult;
    // True on the first frame only. The format is set this once, so later bitmaps must keep the
    // first one's size and depth.
    if (m_state->compressedStream == nullptr) {
        AVICOMPRESSOPTIONS plain {};
        plain.fccHandler = comptypeDIB;
        m_state->lastResult =
            AVIMakeCompressedStream(&m_state->compressedStream, m_state->videoStream, &plain, nullptr);
        if (m_state->lastResult < 0 || SetVideoFormat(section) < 0)
            return m_state->lastResult;
    }
    // Position counts pictures, not time, and comes from the caller; this class keeps no count of
    // frames.
    m_state->lastResult = AVIStreamWrite(m_state->compressedStream, position, 1, section.dsBm.bmBits,
                                         int32_t(section.dsBmih.biSizeImage), AVIIF_KEYFRAME, nullptr, nullptr);
    return m_state->lastResult < 0 ? m_state->lastResult : 0;
}

HRESULT CAviWriter::WriteSample(const uint8_t* sample, uint32_t bytes, int32_t position)
{
    if (!m_state)
        return AVIERR_BADHANDLE;
    // AVIStreamWrite takes a signed 32-bit size, so a larger count would turn negative in the
    // cast.
    if (sample == nullptr || bytes > INT32_MAX)
        return AVIERR_BADPARAM;
    if (m_state->lastResult < 0)
        return AVIERR_ERROR;
    // Without the compressing stream no format has been set, and the video stream below may not
    // even exist.
    if (m_state->compressedStream == nullptr)
        return AVIERR_BADFORMAT;
    // Below the compressing stream, which would write the same sample there.
    m_state->lastResult =
        AVIStreamWrite(m_state->videoStream, position, 1, sample, int32_t(bytes), AVIIF_KEYFRAME, nullptr, nullptr);
    return m_state->lastResult < 0 ? m_state->lastResult : 0;
}

HRESULT CAviWriter::WriteSound(const void* samples, uint32_t byteCount, bool kept)
{
    if (!m_state)
        return AVIERR_BADHANDLE;
    if (samples == nullptr || byteCount == 0)
        return AVIERR_BADPARAM;
    if (m_state->lastResult < 0)
        return AVIERR_ERROR;
    const WAVEFORMATEX& format = m_state->soundFormat;
    // A format without bits per sample can't count its samples either.
    if (format.nChannels == 0 || format.wBitsPerSample == 0)
        return AVIERR_BADFORMAT;
    // Worked out in 64 bits, as byteCount * 8 can pass 32. Turning the count back into bytes
    // exposes a partial sample: with 16 bits, 100 bytes give 50 samples and pass, while 3 bytes
    // give 1 sample, or 2 bytes, and are refused. The running total must also fit the signed
    // position that the next write starts from.
    const uint64_t count = uint64_t(byteCount) * 8 / format.wBitsPerSample;
    if (count * format.wBitsPerSample / 8 != byteCount || count + uint64_t(m_state->samplesWritten) > INT32_MAX
        || byteCount > INT32_MAX)
        return AVIERR_BADPARAM;
    if (m_state->audioStream == nullptr && CreateAudioStream() < 0)
        return m_state->lastResult;
    m_state->lastResult = AVIStreamWrite(m_state->audioStream, m_state->samplesWritten, int32_t(count), samples,
                                         int32_t(byteCount), kept ? AVIIF_KEPTBYCALLER : 0, nullptr, nullptr);
    if (m_state->lastResult < 0)
        return m_state->lastResult;
    // Advanced only after a successful write.
    m_state->samplesWritten += int32_t(count);
    return 0;
}

HRESULT CAviWriter::Close()
{
    if (!m_state)
        return AVIERR_BADHANDLE;
    // The compressing stream lies over the video stream, so it is released before it, and the file
    // goes last.
    if (m_state->audioStream != nullptr)
        AVIStreamRelease(m_state->audioStream);
    if (m_state->compressedStream != nullptr)
        AVIStreamRelease(m_state->compressedStream);
    if (m_state->videoStream != nullptr)
        AVIStreamRelease(m_state->videoStream);
    // The file's last release writes its headers and indexes; a failure
    // there means the file on disk is not complete, which the caller must hear.
    const HRESULT completed = AVIFileReleaseWithError(m_state->file, m_closedWriteError);
    m_state.reset();
    return completed < 0 ? completed : 0;
}

int CAviWriter::WriteError() const { return m_state ? AVIFileWriteError(m_state->file) : m_closedWriteError; }
