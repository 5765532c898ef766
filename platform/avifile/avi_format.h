#pragma once
// The AVI file layout, as our writer lays it down and our reader takes it
// apart: chunk and list ids, the header records and the index entries.
// AVI numbers are little-endian; so is every machine we build for.
#include <bit>
#include <cstdint>

#include "platform/avifile/avifile.h"

static_assert(std::endian::native == std::endian::little, "AVI records are written as they lie in memory");

constexpr FOURCC kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr FOURCC kFourCCList = MakeFourCC('L', 'I', 'S', 'T');
constexpr FOURCC kFourCCAvi = MakeFourCC('A', 'V', 'I', ' ');
constexpr FOURCC kFourCCAvix = MakeFourCC('A', 'V', 'I', 'X');
constexpr FOURCC kFourCCHdrl = MakeFourCC('h', 'd', 'r', 'l');
constexpr FOURCC kFourCCAvih = MakeFourCC('a', 'v', 'i', 'h');
constexpr FOURCC kFourCCStrl = MakeFourCC('s', 't', 'r', 'l');
constexpr FOURCC kFourCCStrh = MakeFourCC('s', 't', 'r', 'h');
constexpr FOURCC kFourCCStrf = MakeFourCC('s', 't', 'r', 'f');
constexpr FOURCC kFourCCIndx = MakeFourCC('i', 'n', 'd', 'x');
constexpr FOURCC kFourCCOdml = MakeFourCC('o', 'd', 'm', 'l');
constexpr FOURCC kFourCCDmlh = MakeFourCC('d', 'm', 'l', 'h');
constexpr FOURCC kFourCCMovi = MakeFourCC('m', 'o', 'v', 'i');
constexpr FOURCC kFourCCIdx1 = MakeFourCC('i', 'd', 'x', '1');
constexpr FOURCC kFourCCJunk = MakeFourCC('J', 'U', 'N', 'K');

// Chunk id of stream n's data ("00db", "01wb", ...) or index ("ix00", ...).
constexpr FOURCC StreamChunkId(uint32_t stream, char c, char d)
{
    return MakeFourCC(char('0' + stream / 10 % 10), char('0' + stream % 10), c, d);
}
constexpr FOURCC StandardIndexId(uint32_t stream)
{
    return MakeFourCC('i', 'x', char('0' + stream / 10 % 10), char('0' + stream % 10));
}

// avih flags.
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;

struct AVIMAINHEADER
{
    uint32_t dwMicroSecPerFrame;
    uint32_t dwMaxBytesPerSec;
    uint32_t dwPaddingGranularity;
    uint32_t dwFlags;
    uint32_t dwTotalFrames;  // video frames in the first RIFF
    uint32_t dwInitialFrames;
    uint32_t dwStreams;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwWidth;
    uint32_t dwHeight;
    uint32_t dwReserved[4];
};
static_assert(sizeof(AVIMAINHEADER) == 56);

struct AVISTREAMHEADER
{
    FOURCC fccType;
    FOURCC fccHandler;
    uint32_t dwFlags;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwInitialFrames;
    uint32_t dwScale;
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;  // samples in the whole file
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    int16_t rcFrame[4];  // left, top, right, bottom
};
static_assert(sizeof(AVISTREAMHEADER) == 56);

// One entry of idx1, the index of the first RIFF.
struct AVIOLDINDEXENTRY
{
    FOURCC dwChunkId;
    uint32_t dwFlags;  // AVIIF_KEYFRAME
    uint32_t dwOffset;  // chunk header, from the "movi" id of the first RIFF
    uint32_t dwSize;  // chunk data bytes
};
static_assert(sizeof(AVIOLDINDEXENTRY) == 16);

// OpenDML indexes: each stream's "indx" in its strl points to the "ix##"
// standard index of every RIFF that holds its chunks.
constexpr uint8_t AVI_INDEX_OF_INDEXES = 0;
constexpr uint8_t AVI_INDEX_OF_CHUNKS = 1;
// Set in a standard index entry's size for a chunk that is not a key frame.
constexpr uint32_t AVISTDINDEX_DELTAFRAME = 0x80000000u;

// The fields that follow the 8-byte chunk header of "indx" and "ix##".
#pragma pack(push, 4)
struct AVIINDEXHEADER
{
    uint16_t wLongsPerEntry;  // 4 for indx, 2 for ix##
    uint8_t bIndexSubType;
    uint8_t bIndexType;
    uint32_t nEntriesInUse;
    FOURCC dwChunkId;
    uint32_t dwReserved[3];  // ix##: qwBaseOffset (low, high) and a reserved word
};
#pragma pack(pop)
static_assert(sizeof(AVIINDEXHEADER) == 24);

struct AVISUPERINDEXENTRY
{
    uint64_t qwOffset;  // the ix## chunk's header in the file
    uint32_t dwSize;  // its bytes, header included
    uint32_t dwDuration;  // samples its chunks cover
};
static_assert(sizeof(AVISUPERINDEXENTRY) == 16);

struct AVISTDINDEXENTRY
{
    uint32_t dwOffset;  // chunk data, from qwBaseOffset
    uint32_t dwSize;  // data bytes; AVISTDINDEX_DELTAFRAME set for non-key chunks
};
static_assert(sizeof(AVISTDINDEXENTRY) == 8);

// dmlh: the whole file's frame count, then reserved words.
constexpr uint32_t kDmlhBytes = 248;
