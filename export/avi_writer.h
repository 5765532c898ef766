#pragma once
// Writes one AVI file: one video stream, compressed by the compressor the
// user picks (or stored as it is), and at most one PCM sound stream. Every
// operation returns an HRESULT: 0, one of the AVIERR checks below, or the
// AVI services' failure passed on. The first failure of the services (and a
// cancelled options dialog) is latched: until Close, SetCompression,
// WriteFrame and WriteSound only return AVIERR_ERROR.
#include <cstdint>
#include <memory>

#include "platform/avifile/avifile.h"
#include "platform/dib.h"

// The open file; made by Open, freed by Close.
struct AviFileState
{
    PAVIFILE file = nullptr;
    WAVEFORMATEX soundFormat {};  // all zero when Open got none
    PAVISTREAM audioStream = nullptr;  // made by the first WriteSound past its checks
    PAVISTREAM videoStream = nullptr;  // made by SetCompression or the first WriteFrame
    PAVISTREAM compressedStream = nullptr;  // over videoStream; every frame goes in here
    int32_t samplesWritten = 0;  // sound samples so far: where the next write starts
    HRESULT lastResult = 0;  // latched once negative
    uint32_t videoScale = 0;
    uint32_t videoRate = 0;  // videoRate / videoScale video samples per second
};

class CAviWriter
{
public:
    CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;
    // Closes an open file as Close does.
    virtual ~CAviWriter();

    // Creates `fileName`, or empties it. soundFormat: 18 bytes, or null for
    // a file without sound. AVIERR_ERROR, changing nothing, while a file is open.
    HRESULT Open(const char* fileName, uint32_t videoScale, uint32_t videoRate, const WAVEFORMATEX* soundFormat);
    // Once, before the first frame: the video stream takes the bitmap's
    // format, compressed as `options` say (null: zeroed options). With
    // askUser the installed options dialog picks, seeded from `options` and
    // writing the choice back; AVIERR_USERABORT when it gives none.
    HRESULT SetCompression(HBITMAP bitmap, AVICOMPRESSOPTIONS* options, bool askUser, void* owner);
    // The bitmap's pixels as one key frame at video sample `position`.
    // Without SetCompression the first call stores frames as they are.
    HRESULT WriteFrame(HBITMAP bitmap, int32_t position);
    // A sample already compressed by a compressor like the stream's own
    // (MakeAviCompressor with the chosen options, begun on the bitmap's
    // format), as one key frame at video sample `position`: the bytes are
    // those WriteFrame would have written. After SetCompression only.
    HRESULT WriteSample(const uint8_t* sample, uint32_t bytes, int32_t position);
    // Appends whole samples of the sound format.
    // With `kept`, the caller keeps the bytes unchanged until Close, and
    // they are not copied while they wait to be interleaved.
    HRESULT WriteSound(const void* samples, uint32_t byteCount, bool kept = false);
    // Releases the streams and the file, which completes it on disk. 0, or
    // the services' failure when the file could not be completed.
    HRESULT Close();

    bool IsOpen() const { return m_state != nullptr; }
    // The error number of this file's first failed write (0 when none), the
    // system's reason behind an AVIERR_FILEWRITE: while open, and after Close
    // until the next Open.
    int WriteError() const;

private:
    // The checks SetCompression and WriteFrame start with, in their order:
    // a file is open, the bitmap is a DIB section (read into `section`),
    // no failure is latched. 0 when all pass.
    HRESULT CheckPictureCall(HBITMAP bitmap, DIBSECTION& section) const;
    HRESULT CreateVideoStream(const DIBSECTION& section);
    HRESULT CreateAudioStream();
    HRESULT SetVideoFormat(const DIBSECTION& section);

    std::unique_ptr<AviFileState> m_state;
    int m_closedWriteError = 0;  // the last file's, once closed
};
