#pragma once
// Our AVI file services: files, streams, compressing streams and the
// compression-options dialog hook, with the calls, structures and HRESULTs
// that the AVI writer is written against. Files are written only (the tests
// read them back with tests/support/avi_reader.h). Streams and files are
// reference counted: the last release of a file writes its headers and
// indexes and closes it.
#include <cstdint>
#include <functional>

using HRESULT = int32_t;

// The AVIERR family: severity error, interface facility, 0x4000 + number.
constexpr HRESULT MakeAviError(uint32_t number) { return HRESULT(0x80040000u | (0x4000u + number)); }
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_UNSUPPORTED = MakeAviError(101);
constexpr HRESULT AVIERR_BADFORMAT = MakeAviError(102);
constexpr HRESULT AVIERR_MEMORY = MakeAviError(103);
constexpr HRESULT AVIERR_INTERNAL = MakeAviError(104);
constexpr HRESULT AVIERR_BADFLAGS = MakeAviError(105);
constexpr HRESULT AVIERR_BADPARAM = MakeAviError(106);
constexpr HRESULT AVIERR_BADSIZE = MakeAviError(107);
constexpr HRESULT AVIERR_BADHANDLE = MakeAviError(108);
constexpr HRESULT AVIERR_FILEWRITE = MakeAviError(110);
constexpr HRESULT AVIERR_FILEOPEN = MakeAviError(111);
constexpr HRESULT AVIERR_COMPRESSOR = MakeAviError(112);
constexpr HRESULT AVIERR_NOCOMPRESSOR = MakeAviError(113);
constexpr HRESULT AVIERR_NODATA = MakeAviError(115);
constexpr HRESULT AVIERR_CANTCOMPRESS = MakeAviError(117);
constexpr HRESULT AVIERR_USERABORT = MakeAviError(198);
constexpr HRESULT AVIERR_ERROR = MakeAviError(199);
static_assert(AVIERR_BADFORMAT == HRESULT(0x80044066u) && AVIERR_USERABORT == HRESULT(0x800440C6u));

using FOURCC = uint32_t;
// Four characters as they stand in the file, the first in the low byte.
constexpr FOURCC MakeFourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr FOURCC streamtypeVIDEO = MakeFourCC('v', 'i', 'd', 's');
constexpr FOURCC streamtypeAUDIO = MakeFourCC('a', 'u', 'd', 's');
constexpr FOURCC comptypeDIB = MakeFourCC('D', 'I', 'B', ' ');
constexpr FOURCC ICTYPE_VIDEO = MakeFourCC('v', 'i', 'd', 'c');

// AVIFileOpenA modes: only creating (or emptying) a file for writing is offered.
constexpr uint32_t OF_WRITE = 0x0001;
constexpr uint32_t OF_CREATE = 0x1000;

// AVIStreamWrite flags.
constexpr uint32_t AVIIF_KEYFRAME = 0x10;
// Ours: the caller keeps the bytes, unchanged, until the file is released,
// so that audio waiting to be interleaved is not copied.
constexpr uint32_t AVIIF_KEPTBYCALLER = 0x80000000;

constexpr uint16_t WAVE_FORMAT_PCM = 1;

#pragma pack(push, 2)
struct WAVEFORMATEX
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct RECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct AVISTREAMINFOA
{
    FOURCC fccType;
    FOURCC fccHandler;
    uint32_t dwFlags;
    uint32_t dwCaps;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwScale;
    uint32_t dwRate;  // dwRate / dwScale samples per second
    uint32_t dwStart;
    uint32_t dwLength;  // samples
    uint32_t dwInitialFrames;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;  // 0..10000, or 0xFFFFFFFF for the default
    uint32_t dwSampleSize;  // bytes per sample; 0 when samples vary in size
    RECT rcFrame;
    uint32_t dwEditCount;
    uint32_t dwFormatChangeCount;
    char szName[64];
};

// A compressor choice. lpFormat and lpParms, when an options dialog sets
// them, are malloc'd blocks that AVISaveOptionsFree releases.
struct AVICOMPRESSOPTIONS
{
    FOURCC fccType;
    FOURCC fccHandler;  // the compressor, as listed by AviCompressors()
    uint32_t dwKeyFrameEvery;
    uint32_t dwQuality;  // 0..10000; above 10000: the compressor's default
    uint32_t dwBytesPerSecond;
    uint32_t dwFlags;
    void* lpFormat;
    uint32_t cbFormat;
    void* lpParms;
    uint32_t cbParms;
    uint32_t dwInterleaveEvery;
};

// A stream of a file, or a compressing stream over one. Write-only.
class IAviStream
{
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT SetFormat(int32_t position, const void* format, int32_t size) = 0;
    virtual HRESULT Write(int32_t start, int32_t samples, const void* data, int32_t bytes, uint32_t flags) = 0;
    // The stream's information as it stands (length and buffer size grow with writes).
    virtual AVISTREAMINFOA Info() const = 0;

protected:
    ~IAviStream() = default;
};
using PAVISTREAM = IAviStream*;

class CAviFile;
using PAVIFILE = CAviFile*;

// A file this library is to write, as far as its size goes: one video
// stream and at most one sound stream.
struct AviFilePlan
{
    uint64_t VideoSamples = 0;  // the video stream's length
    double VideoSampleSeconds = 0;  // each sample's time: scale / rate
    uint64_t Pictures = 0;  // samples that hold a picture; the others are empty
    uint64_t PictureBytes = 0;  // each picture's; 0 when not known (compressed)
    uint64_t SoundBytes = 0;  // 0: no sound stream
    uint32_t SoundBytesPerSecond = 0;
};
// The bytes such a file takes at least: its headers, every chunk with its
// index entries, the pictures and the sound.
uint64_t AviLeastFileBytes(const AviFilePlan& plan);
// Every file of `streams` streams of at most this many bytes, with no chunk
// larger than `largestChunk`, can be written: the header area has room to
// index only so many RIFFs of up to 1 GiB, and a RIFF ends early when the
// next chunk does not fit it.
uint64_t AviRoomBytes(uint32_t streams, uint64_t largestChunk);

// The library is usable between AVIFileInit and the matching AVIFileExit;
// calls are counted, and AVIFileOpenA fails with AVIERR_INTERNAL while the
// count is 0.
void AVIFileInit();
void AVIFileExit();

// Creates `path`, or empties it if it exists, for writing. `mode` must be
// OF_WRITE | OF_CREATE; handler classes are not offered (pass null). On
// success *file holds one reference. AVIERR_FILEOPEN when it can't be created.
HRESULT AVIFileOpenA(PAVIFILE* file, const char* path, uint32_t mode, const void* handler);
// Adds a stream ("vids" or "auds") described by `info`; *stream holds one
// reference, and the stream keeps the file alive.
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);
// Drops one reference; the last one completes the file on disk and returns
// the result of that (AVIERR_FILEWRITE when its headers or indexes could not
// be written). Earlier releases return 0.
HRESULT AVIFileRelease(PAVIFILE file);
// Our addition, since an HRESULT can't say why a write failed: the error
// number of the file's first failed write (0 when none; or when `file` is
// null). The last release's own writes count too: AVIFileReleaseWithError
// tells what AVIFileWriteError would have told after them.
int AVIFileWriteError(PAVIFILE file);
HRESULT AVIFileReleaseWithError(PAVIFILE file, int& writeError);

// The format holds from sample 0; it must be set before the first write.
// A video format is a BITMAPINFOHEADER; an audio format a WAVEFORMATEX.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size);
// Stores `bytes` bytes as `samples` samples at `start`. Video: one sample per
// write, at positions that only grow; positions skipped are recorded as empty
// samples so that every frame keeps its time. Audio: appended, start being
// the stream's length; it is laid into the file interleaved with the video
// by time. The out counts are filled when not null.
HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* data, int32_t bytes,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);
uint32_t AVIStreamRelease(PAVISTREAM stream);

// A stream that takes uncompressed 24-bit frames in the format set on it and
// writes them into `source` through the compressor of options->fccHandler
// (comptypeDIB passes them through unchanged); every frame is a key frame.
// AVIERR_NOCOMPRESSOR for a compressor we do not have.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, const AVICOMPRESSOPTIONS* options,
                                const void* handler);

// The compression-options dialog, installed by the player: shows the choice
// for one stream seeded from `options` and writes the user's choice into
// it; true on OK, false on cancel or failure.
using AviSaveOptionsDialog = std::function<bool(void* owner, PAVISTREAM stream, AVICOMPRESSOPTIONS& options)>;
// Installs the dialog (an empty function removes it).
void SetAviSaveOptionsDialog(AviSaveOptionsDialog dialog);
// Runs the installed dialog for each of the streams in turn; TRUE (1) when
// every one was confirmed, FALSE (0) on the first cancel, or when no dialog
// is installed (as if it had been cancelled).
int AVISaveOptions(void* owner, uint32_t flags, int streamCount, PAVISTREAM* streams, AVICOMPRESSOPTIONS** options);
// Releases the format and parameter blocks of each of the options.
HRESULT AVISaveOptionsFree(int streamCount, AVICOMPRESSOPTIONS** options);
