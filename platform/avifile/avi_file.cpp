// AVI files and their streams. Layout of what we write:
//
//   RIFF "AVI "  LIST hdrl (avih, LIST strl per stream: strh strf [indx],
//                [LIST odml: dmlh])  JUNK up to kHeaderAreaBytes
//                LIST movi (chunks [ix##])  idx1
//   RIFF "AVIX"  LIST movi (chunks ix##)     ... one more per GiB
//
// The headers are written last, into the space kept for them in front of
// the first movi. A file that fits one RIFF is a plain AVI; once the data
// passes 1 GiB the file becomes OpenDML: every RIFF gets an ix## standard
// index per stream and every strl an indx super index pointing to them.
// idx1 always indexes the first RIFF, for readers that know no more.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/avifile/avi_format.h"
#include "platform/avifile/avi_output.h"
#include "platform/avifile/avifile.h"
#include "platform/dib.h"

namespace {

std::atomic<int> g_initCount {0};

// Headers and their JUNK filler take this much before the first movi; it
// holds the super index entries of about a thousand GiB of two streams.
constexpr uint64_t kHeaderAreaBytes = 32768;
// Each RIFF stays within 1 GiB, as OpenDML asks for the sake of old readers.
constexpr uint64_t kMaxRiffBytes = uint64_t(1) << 30;
// One chunk must fit an empty RIFF with room for its indexes.
constexpr uint32_t kMaxChunkBytes = uint32_t(kMaxRiffBytes - kHeaderAreaBytes - (uint64_t(4) << 20));
constexpr size_t kMaxFormatBytes = 4096;
constexpr uint32_t kMaxStreams = 100;  // two-digit chunk ids
// Sound is laid in ahead of the pictures: when less than kAudioLowWater
// seconds of it lead the next picture, chunks of up to kAudioChunk seconds
// are added until kAudioLead seconds lead.
constexpr double kAudioLead = 0.5;
constexpr double kAudioLowWater = 0.4;
constexpr double kAudioChunk = 0.5;

constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kListHeaderBytes = 12;

// The header area as it is built: bytes appended in order, each LIST's size
// filled in once the list is done.
class CHeaderBytes
{
public:
    CHeaderBytes() { m_bytes.reserve(kHeaderAreaBytes); }

    void Put(const void* data, size_t bytes)
    {
        const auto* from = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), from, from + bytes);
    }
    void PutU32(uint32_t value) { Put(&value, 4); }
    void PutZeros(size_t bytes) { m_bytes.resize(m_bytes.size() + bytes, 0); }
    void PutChunkHeader(FOURCC id, uint32_t bytes)
    {
        PutU32(id);
        PutU32(bytes);
    }
    // A whole chunk, padded to an even size as RIFF asks.
    void PutChunk(FOURCC id, const void* data, size_t bytes)
    {
        PutChunkHeader(id, uint32_t(bytes));
        Put(data, bytes);
        if (bytes & 1)
            m_bytes.push_back(0);
    }
    // Opens a LIST of `type`; returns where its size goes, for EndList.
    size_t BeginList(FOURCC type)
    {
        PutU32(kFourCCList);
        const size_t sizeAt = m_bytes.size();
        PutU32(0);
        PutU32(type);
        return sizeAt;
    }
    void EndList(size_t sizeAt)
    {
        const uint32_t bytes = uint32_t(m_bytes.size() - (sizeAt + 4));
        std::memcpy(m_bytes.data() + sizeAt, &bytes, 4);
    }
    // Ends the area with a JUNK chunk that fills it up to `areaBytes`.
    std::vector<uint8_t> FillWithJunk(size_t areaBytes)
    {
        PutU32(kFourCCJunk);
        PutU32(uint32_t(areaBytes - m_bytes.size() - 4));
        m_bytes.resize(areaBytes, 0);
        return std::move(m_bytes);
    }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

class CAviFileStream;

class CAviFile
{
public:
    CAviFile() = default;
    CAviFile(const CAviFile&) = delete;
    CAviFile& operator=(const CAviFile&) = delete;

    bool Create(const char* path) { return m_out.Create(path); }
    void AddRef() { ++m_refs; }
    // `writeError`: the error number of the first failed write, as it stands
    // after the release's own writes.
    HRESULT Release(int* writeError = nullptr);
    int WriteError() const { return m_out.Error(); }
    HRESULT CreateStream(const AVISTREAMINFOA& info, PAVISTREAM& stream);

    // Called by the streams.
    HRESULT WriteVideo(CAviFileStream& stream, uint32_t position, const void* data, uint32_t bytes, uint32_t flags);
    HRESULT QueueAudio(CAviFileStream& stream, const void* data, uint32_t bytes, bool kept);
    // Takes a stream that got its format into the file's layout, numbering
    // streams in that order; false when its headers would not fit.
    bool Admit(CAviFileStream& stream);

private:
    struct Riff
    {
        uint64_t Start;  // the RIFF header
        uint64_t MoviList;  // the movi LIST header inside it
    };

    HRESULT WriteChunk(CAviFileStream& stream, const void* data, uint32_t bytes, uint32_t flags);
    HRESULT LayAudio(double videoTime, bool all);
    void BeginRiff();
    void EndRiff(bool openDml);
    uint64_t RiffBytesWith(uint64_t chunkBytes) const;
    // The header area, one function per chunk or list in it.
    std::vector<uint8_t> BuildHeaders() const;
    const CAviFileStream* FirstVideo() const;  // the one avih describes
    void PutAvih(CHeaderBytes& out, const CAviFileStream* video) const;
    static void PutStrl(CHeaderBytes& out, const CAviFileStream& stream, bool openDml);
    static void PutOdml(CHeaderBytes& out, const CAviFileStream* video);
    size_t HeaderBytes(bool withNextRiff) const;
    // True when the headers, with one more super index entry per stream
    // when `withNextRiff`, fit the space kept for them.
    bool HeadersFit(bool withNextRiff) const;
    HRESULT Complete();

    CAviOutput m_out;
    uint32_t m_refs = 1;
    std::vector<std::unique_ptr<CAviFileStream>> m_streams;  // every stream made
    std::vector<CAviFileStream*> m_inFile;  // those with a format, by number
    std::vector<Riff> m_segments;
    std::vector<AVIOLDINDEXENTRY> m_idx1;  // chunks of the first RIFF
    uint32_t m_riffChunks = 0;  // chunks in the current RIFF
    uint64_t m_firstRiffEnd = 0;
    uint32_t m_firstRiffFrames = 0;  // video samples in the first RIFF
    uint64_t m_payloadBytes = 0;
};

class CAviFileStream final : public IAviStream
{
public:
    CAviFileStream(CAviFile& file, const AVISTREAMINFOA& info) : m_file(file), m_info(info) { }

    uint32_t AddRef() override { return ++m_refs; }
    uint32_t Release() override;
    HRESULT SetFormat(int32_t position, const void* format, int32_t size) override;
    HRESULT Write(int32_t start, int32_t samples, const void* data, int32_t bytes, uint32_t flags) override;
    AVISTREAMINFOA Info() const override;

    bool IsVideo() const { return m_info.fccType == streamtypeVIDEO; }
    bool IsAudio() const { return m_info.fccType == streamtypeAUDIO; }
    double SecondsAt(uint64_t sample) const { return double(sample) * m_info.dwScale / m_info.dwRate; }
    uint64_t SampleAt(double seconds) const { return uint64_t(seconds * m_info.dwRate / m_info.dwScale); }
    AVISTREAMHEADER StreamHeader() const;

    CAviFile& m_file;
    uint32_t m_refs = 1;
    uint32_t m_number = 0;  // set when it gets its format
    AVISTREAMINFOA m_info;
    std::vector<uint8_t> m_format;
    FOURCC m_chunkId = 0;
    uint32_t m_length = 0;  // samples handed to the stream
    uint32_t m_largestChunk = 0;
    std::vector<AVISTDINDEXENTRY> m_riffIndex;  // chunks in the current RIFF
    uint64_t m_riffIndexBase = 0;
    uint32_t m_riffDuration = 0;
    std::vector<AVISUPERINDEXENTRY> m_superIndex;
    // Sound handed over but not yet in the file: a copy, or the caller's own
    // bytes when it keeps them (AVIIF_KEPTBYCALLER); from m_pendingStart on.
    std::vector<uint8_t> m_pending;
    const uint8_t* m_kept = nullptr;
    size_t m_keptBytes = 0;
    size_t m_pendingStart = 0;
    const uint8_t* PendingData() const { return m_kept != nullptr ? m_kept : m_pending.data(); }
    size_t PendingBytes() const { return m_kept != nullptr ? m_keptBytes : m_pending.size(); }
    uint64_t m_laidSamples = 0;
};

// ---------------------------------------------------------------- streams

uint32_t CAviFileStream::Release()
{
    if (m_refs == 0)
        return 0;
    const uint32_t left = --m_refs;
    if (left == 0)
        m_file.Release();  // the object itself lives as long as the file
    return left;
}

HRESULT CAviFileStream::SetFormat(int32_t position, const void* format, int32_t size)
{
    if (format == nullptr || size <= 0 || size_t(size) > kMaxFormatBytes)
        return AVIERR_BADPARAM;
    if (position != 0 || m_length != 0)
        return AVIERR_UNSUPPORTED;  // formats hold from sample 0 and do not change
    BITMAPINFOHEADER picture {};
    WAVEFORMATEX wave {};
    if (IsVideo()) {
        if (size_t(size) < sizeof picture)
            return AVIERR_BADFORMAT;
        std::memcpy(&picture, format, sizeof picture);
        if (picture.biWidth <= 0 || picture.biHeight == 0)
            return AVIERR_BADFORMAT;
    } else {
        if (size_t(size) < 16)
            return AVIERR_BADFORMAT;
        std::memcpy(&wave, format, std::min(sizeof wave, size_t(size)));
        if (wave.nBlockAlign == 0 || wave.nSamplesPerSec == 0)
            return AVIERR_BADFORMAT;
    }
    std::vector<uint8_t> previous = std::move(m_format);
    const auto* bytes = static_cast<const uint8_t*>(format);
    m_format.assign(bytes, bytes + size);
    if (!m_file.Admit(*this)) {
        m_format = std::move(previous);
        return AVIERR_BADSIZE;
    }
    if (IsVideo()) {
        // "db" for plain pictures, "dc" for compressed ones.
        m_chunkId = StreamChunkId(m_number, 'd', picture.biCompression == BI_RGB ? 'b' : 'c');
        if (m_info.fccHandler == 0 && picture.biCompression != BI_RGB)
            m_info.fccHandler = picture.biCompression;
    } else {
        if (m_info.dwSampleSize == 0)
            m_info.dwSampleSize = wave.nBlockAlign;
        m_chunkId = StreamChunkId(m_number, 'w', 'b');
    }
    return AVIERR_OK;
}

HRESULT CAviFileStream::Write(int32_t start, int32_t samples, const void* data, int32_t bytes, uint32_t flags)
{
    if (m_format.empty())
        return AVIERR_BADFORMAT;
    if (bytes < 0 || (bytes > 0 && data == nullptr))
        return AVIERR_BADPARAM;
    if (IsVideo()) {
        if (start < 0 || uint32_t(start) < m_length || samples != 1 || uint32_t(bytes) > kMaxChunkBytes)
            return AVIERR_BADPARAM;
        return m_file.WriteVideo(*this, uint32_t(start), data, uint32_t(bytes), flags);
    }
    if (bytes == 0 || uint32_t(bytes) % m_info.dwSampleSize != 0)
        return AVIERR_BADPARAM;
    return m_file.QueueAudio(*this, data, uint32_t(bytes), (flags & AVIIF_KEPTBYCALLER) != 0);
}

AVISTREAMINFOA CAviFileStream::Info() const
{
    AVISTREAMINFOA info = m_info;
    info.dwLength = m_length;
    info.dwSuggestedBufferSize = std::max(m_info.dwSuggestedBufferSize, m_largestChunk);
    return info;
}

AVISTREAMHEADER CAviFileStream::StreamHeader() const
{
    const AVISTREAMINFOA info = Info();
    AVISTREAMHEADER header {};
    header.fccType = info.fccType;
    header.fccHandler = info.fccHandler;
    header.dwFlags = info.dwFlags;
    header.wPriority = info.wPriority;
    header.wLanguage = info.wLanguage;
    header.dwInitialFrames = info.dwInitialFrames;
    header.dwScale = info.dwScale;
    header.dwRate = info.dwRate;
    header.dwStart = info.dwStart;
    header.dwLength = info.dwLength;
    header.dwSuggestedBufferSize = info.dwSuggestedBufferSize;
    header.dwQuality = info.dwQuality;
    header.dwSampleSize = info.dwSampleSize;
    header.rcFrame[0] = int16_t(info.rcFrame.left);
    header.rcFrame[1] = int16_t(info.rcFrame.top);
    header.rcFrame[2] = int16_t(info.rcFrame.right);
    header.rcFrame[3] = int16_t(info.rcFrame.bottom);
    return header;
}

// ------------------------------------------------------------------ files

HRESULT CAviFile::CreateStream(const AVISTREAMINFOA& info, PAVISTREAM& stream)
{
    if (info.fccType != streamtypeVIDEO && info.fccType != streamtypeAUDIO)
        return AVIERR_UNSUPPORTED;
    if (info.dwScale == 0 || info.dwRate == 0)
        return AVIERR_BADPARAM;
    auto made = std::unique_ptr<CAviFileStream>(new (std::nothrow) CAviFileStream(*this, info));
    if (!made)
        return AVIERR_MEMORY;
    m_streams.push_back(std::move(made));
    AddRef();  // the stream keeps the file
    stream = m_streams.back().get();
    return AVIERR_OK;
}

bool CAviFile::Admit(CAviFileStream& stream)
{
    const bool known = std::find(m_inFile.begin(), m_inFile.end(), &stream) != m_inFile.end();
    if (!known) {
        if (m_inFile.size() >= kMaxStreams)
            return false;
        stream.m_number = uint32_t(m_inFile.size());
        m_inFile.push_back(&stream);
    }
    if (HeadersFit(false))
        return true;
    if (!known)
        m_inFile.pop_back();
    return false;
}

HRESULT CAviFile::Release(int* writeError)
{
    if (--m_refs != 0) {
        if (writeError != nullptr)
            *writeError = WriteError();
        return AVIERR_OK;
    }
    const HRESULT result = Complete();
    if (writeError != nullptr)
        *writeError = WriteError();
    delete this;
    return result;
}

HRESULT CAviFile::WriteVideo(CAviFileStream& stream, uint32_t position, const void* data, uint32_t bytes,
                             uint32_t flags)
{
    // Positions that got no picture become empty chunks, so that every
    // picture keeps its own time for any reader.
    while (stream.m_length <= position) {
        const bool filler = stream.m_length < position;
        HRESULT result = LayAudio(stream.SecondsAt(stream.m_length), false);
        if (result == AVIERR_OK)
            result = filler ? WriteChunk(stream, nullptr, 0, 0) : WriteChunk(stream, data, bytes, flags);
        if (result != AVIERR_OK)
            return result;
        ++stream.m_length;
    }
    return AVIERR_OK;
}

HRESULT CAviFile::QueueAudio(CAviFileStream& stream, const void* data, uint32_t bytes, bool kept)
{
    const uint32_t samples = bytes / stream.m_info.dwSampleSize;
    if (uint64_t(stream.m_length) + samples > std::numeric_limits<int32_t>::max())
        return AVIERR_BADSIZE;
    const auto* from = static_cast<const uint8_t*>(data);
    try {
        if (stream.m_pendingStart == stream.PendingBytes()) {
            stream.m_pending.clear();
            stream.m_kept = nullptr;
            stream.m_pendingStart = 0;
        }
        if (kept && stream.PendingBytes() == 0) {
            // Nothing else waits: lay the caller's bytes from where they are.
            stream.m_kept = from;
            stream.m_keptBytes = bytes;
        } else {
            if (stream.m_kept != nullptr) {  // more after kept bytes: copy what is left of them
                stream.m_pending.assign(stream.m_kept + stream.m_pendingStart, stream.m_kept + stream.m_keptBytes);
                stream.m_kept = nullptr;
                stream.m_pendingStart = 0;
            }
            stream.m_pending.insert(stream.m_pending.end(), from, from + bytes);
        }
    } catch (const std::bad_alloc&) {
        return AVIERR_MEMORY;
    }
    stream.m_length += samples;
    return AVIERR_OK;
}

HRESULT CAviFile::LayAudio(double videoTime, bool all)
{
    for (CAviFileStream* owned : m_inFile) {
        CAviFileStream& audio = *owned;
        if (!audio.IsAudio() || audio.m_laidSamples == audio.m_length)
            continue;
        if (!all && audio.SecondsAt(audio.m_laidSamples) >= videoTime + kAudioLowWater)
            continue;
        const uint64_t until =
            all ? audio.m_length : std::min<uint64_t>(audio.m_length, audio.SampleAt(videoTime + kAudioLead));
        const uint64_t perChunk = std::max<uint64_t>(1, audio.SampleAt(kAudioChunk));
        while (audio.m_laidSamples < until) {
            const uint64_t samples = std::min(perChunk, until - audio.m_laidSamples);
            const uint32_t bytes = uint32_t(samples * audio.m_info.dwSampleSize);
            const HRESULT result = WriteChunk(audio, audio.PendingData() + audio.m_pendingStart, bytes, AVIIF_KEYFRAME);
            if (result != AVIERR_OK)
                return result;
            audio.m_pendingStart += bytes;
            audio.m_laidSamples += samples;
        }
        if (audio.m_pendingStart == audio.PendingBytes()) {
            std::vector<uint8_t>().swap(audio.m_pending);
            audio.m_kept = nullptr;
            audio.m_pendingStart = 0;
        }
    }
    return AVIERR_OK;
}

uint64_t CAviFile::RiffBytesWith(uint64_t chunkBytes) const
{
    // The RIFF as it would stand with this chunk and its indexes.
    uint64_t bytes = m_out.Position() + chunkBytes - m_segments.back().Start;
    for (const CAviFileStream* stream : m_inFile)
        bytes +=
            kChunkHeaderBytes + sizeof(AVIINDEXHEADER) + sizeof(AVISTDINDEXENTRY) * (stream->m_riffIndex.size() + 1);
    if (m_segments.size() == 1)
        bytes += kChunkHeaderBytes + sizeof(AVIOLDINDEXENTRY) * (m_idx1.size() + 1);
    return bytes;
}

HRESULT CAviFile::WriteChunk(CAviFileStream& stream, const void* data, uint32_t bytes, uint32_t flags)
{
    if (m_segments.empty())
        BeginRiff();
    const uint64_t chunkBytes = kChunkHeaderBytes + bytes + (bytes & 1);
    if (m_riffChunks != 0 && RiffBytesWith(chunkBytes) > kMaxRiffBytes) {
        if (!HeadersFit(true))
            return AVIERR_BADSIZE;  // the file cannot grow further
        EndRiff(true);
        BeginRiff();
    }
    const Riff& riff = m_segments.back();
    const uint64_t at = m_out.Position();
    const uint32_t header[2] = {stream.m_chunkId, bytes};
    bool written = m_out.Put(header, sizeof header);
    if (bytes != 0)
        written = written && m_out.Put(data, bytes);
    if (bytes & 1)
        written = written && m_out.PutZeros(1);
    if (!written)
        return AVIERR_FILEWRITE;

    const bool key = (flags & AVIIF_KEYFRAME) != 0;
    if (m_segments.size() == 1)
        m_idx1.push_back({stream.m_chunkId, key ? AVIIF_KEYFRAME : 0, uint32_t(at - (riff.MoviList + 8)), bytes});
    if (stream.m_riffIndex.empty())
        stream.m_riffIndexBase = riff.MoviList;
    stream.m_riffIndex.push_back(
        {uint32_t(at + kChunkHeaderBytes - stream.m_riffIndexBase), bytes | (key ? 0 : AVISTDINDEX_DELTAFRAME)});
    stream.m_riffDuration += stream.IsVideo() ? 1 : bytes / stream.m_info.dwSampleSize;
    stream.m_largestChunk = std::max(stream.m_largestChunk, bytes);
    m_payloadBytes += bytes;
    ++m_riffChunks;
    return AVIERR_OK;
}

void CAviFile::BeginRiff()
{
    if (m_segments.empty()) {
        // The first RIFF's header and hdrl are written at the end, in front.
        m_segments.push_back({0, kHeaderAreaBytes});
        m_out.MoveTo(kHeaderAreaBytes);
    } else {
        const uint64_t start = m_out.Position();
        m_segments.push_back({start, start + kListHeaderBytes});
        m_out.PutU32(kFourCCRiff);
        m_out.PutU32(0);
        m_out.PutU32(kFourCCAvix);
    }
    m_out.PutU32(kFourCCList);
    m_out.PutU32(0);
    m_out.PutU32(kFourCCMovi);
    m_riffChunks = 0;
}

void CAviFile::EndRiff(bool openDml)
{
    const Riff riff = m_segments.back();
    for (CAviFileStream* owned : m_inFile) {
        CAviFileStream& stream = *owned;
        if (openDml && !stream.m_riffIndex.empty()) {
            const uint64_t at = m_out.Position();
            const uint32_t bytes =
                uint32_t(sizeof(AVIINDEXHEADER) + sizeof(AVISTDINDEXENTRY) * stream.m_riffIndex.size());
            AVIINDEXHEADER index {};
            index.wLongsPerEntry = 2;
            index.bIndexType = AVI_INDEX_OF_CHUNKS;
            index.nEntriesInUse = uint32_t(stream.m_riffIndex.size());
            index.dwChunkId = stream.m_chunkId;
            index.dwReserved[0] = uint32_t(stream.m_riffIndexBase);
            index.dwReserved[1] = uint32_t(stream.m_riffIndexBase >> 32);
            m_out.PutU32(StandardIndexId(stream.m_number));
            m_out.PutU32(bytes);
            m_out.Put(&index, sizeof index);
            m_out.Put(stream.m_riffIndex.data(), sizeof(AVISTDINDEXENTRY) * stream.m_riffIndex.size());
            stream.m_superIndex.push_back({at, uint32_t(kChunkHeaderBytes + bytes), stream.m_riffDuration});
        }
        stream.m_riffIndex.clear();
        stream.m_riffDuration = 0;
    }
    const uint32_t moviBytes = uint32_t(m_out.Position() - (riff.MoviList + 8));
    m_out.WriteAt(riff.MoviList + 4, &moviBytes, 4);
    if (m_segments.size() == 1) {
        m_out.PutU32(kFourCCIdx1);
        m_out.PutU32(uint32_t(sizeof(AVIOLDINDEXENTRY) * m_idx1.size()));
        m_out.Put(m_idx1.data(), sizeof(AVIOLDINDEXENTRY) * m_idx1.size());
        std::vector<AVIOLDINDEXENTRY>().swap(m_idx1);
        m_firstRiffEnd = m_out.Position();
        for (const CAviFileStream* stream : m_inFile) {
            if (stream->IsVideo()) {
                m_firstRiffFrames = stream->m_length;
                break;
            }
        }
    } else {
        const uint32_t riffBytes = uint32_t(m_out.Position() - (riff.Start + 8));
        m_out.WriteAt(riff.Start + 4, &riffBytes, 4);
    }
}

size_t CAviFile::HeaderBytes(bool withNextRiff) const
{
    const bool openDml = withNextRiff || m_segments.size() > 1;
    size_t bytes = kListHeaderBytes + kListHeaderBytes + kChunkHeaderBytes + sizeof(AVIMAINHEADER);
    for (const CAviFileStream* stream : m_inFile) {
        bytes += kListHeaderBytes + kChunkHeaderBytes + sizeof(AVISTREAMHEADER);
        bytes += kChunkHeaderBytes + (stream->m_format.size() + 1) / 2 * 2;
        if (openDml)
            bytes += kChunkHeaderBytes + sizeof(AVIINDEXHEADER)
                + sizeof(AVISUPERINDEXENTRY) * (stream->m_superIndex.size() + 1);
    }
    if (openDml)
        bytes += kListHeaderBytes + kChunkHeaderBytes + kDmlhBytes;
    return bytes;
}

bool CAviFile::HeadersFit(bool withNextRiff) const
{
    // A JUNK chunk must be able to fill whatever is left.
    return HeaderBytes(withNextRiff) + kChunkHeaderBytes <= kHeaderAreaBytes;
}

const CAviFileStream* CAviFile::FirstVideo() const
{
    for (const CAviFileStream* stream : m_inFile) {
        if (stream->IsVideo() && !stream->m_format.empty())
            return stream;
    }
    return nullptr;
}

void CAviFile::PutAvih(CHeaderBytes& out, const CAviFileStream* video) const
{
    AVIMAINHEADER main {};
    uint32_t largest = 0;
    for (const CAviFileStream* stream : m_inFile)
        largest = std::max(largest, stream->Info().dwSuggestedBufferSize);
    main.dwSuggestedBufferSize = largest;
    main.dwFlags = AVIF_HASINDEX | AVIF_ISINTERLEAVED;
    main.dwStreams = uint32_t(m_inFile.size());
    if (video != nullptr) {
        BITMAPINFOHEADER picture;
        std::memcpy(&picture, video->m_format.data(), sizeof picture);
        main.dwMicroSecPerFrame = uint32_t(1e6 * video->m_info.dwScale / video->m_info.dwRate + 0.5);
        main.dwTotalFrames = m_firstRiffFrames;
        main.dwWidth = uint32_t(picture.biWidth);
        main.dwHeight = uint32_t(picture.biHeight < 0 ? -int64_t(picture.biHeight) : picture.biHeight);
        const double seconds = video->SecondsAt(video->m_length);
        if (seconds > 0)
            main.dwMaxBytesPerSec = uint32_t(std::min(4e9, double(m_payloadBytes) / seconds));
    }
    out.PutChunk(kFourCCAvih, &main, sizeof main);
}

void CAviFile::PutStrl(CHeaderBytes& out, const CAviFileStream& stream, bool openDml)
{
    const size_t strl = out.BeginList(kFourCCStrl);
    const AVISTREAMHEADER header = stream.StreamHeader();
    out.PutChunk(kFourCCStrh, &header, sizeof header);
    out.PutChunk(kFourCCStrf, stream.m_format.data(), stream.m_format.size());
    if (openDml) {
        AVIINDEXHEADER index {};
        index.wLongsPerEntry = 4;
        index.bIndexType = AVI_INDEX_OF_INDEXES;
        index.nEntriesInUse = uint32_t(stream.m_superIndex.size());
        index.dwChunkId = stream.m_chunkId;
        const size_t entryBytes = sizeof(AVISUPERINDEXENTRY) * stream.m_superIndex.size();
        out.PutChunkHeader(kFourCCIndx, uint32_t(sizeof index + entryBytes));
        out.Put(&index, sizeof index);
        out.Put(stream.m_superIndex.data(), entryBytes);
    }
    out.EndList(strl);
}

void CAviFile::PutOdml(CHeaderBytes& out, const CAviFileStream* video)
{
    const size_t odml = out.BeginList(kFourCCOdml);
    // dmlh: the movie's whole frame count, then reserved zeros.
    out.PutChunkHeader(kFourCCDmlh, kDmlhBytes);
    out.PutU32(video != nullptr ? video->m_length : 0);
    out.PutZeros(kDmlhBytes - 4);
    out.EndList(odml);
}

std::vector<uint8_t> CAviFile::BuildHeaders() const
{
    const bool openDml = m_segments.size() > 1;
    const CAviFileStream* video = FirstVideo();
    CHeaderBytes out;
    out.PutU32(kFourCCRiff);
    out.PutU32(uint32_t(m_firstRiffEnd - 8));
    out.PutU32(kFourCCAvi);
    const size_t hdrl = out.BeginList(kFourCCHdrl);
    PutAvih(out, video);
    for (const CAviFileStream* stream : m_inFile)
        PutStrl(out, *stream, openDml);
    if (openDml)
        PutOdml(out, video);
    out.EndList(hdrl);
    return out.FillWithJunk(kHeaderAreaBytes);
}

HRESULT CAviFile::Complete()
{
    HRESULT result = LayAudio(0, true);
    if (m_segments.empty())
        BeginRiff();
    EndRiff(m_segments.size() > 1);
    const std::vector<uint8_t> headers = BuildHeaders();
    m_out.WriteAt(0, headers.data(), headers.size());
    if (!m_out.Close() && result == AVIERR_OK)
        result = AVIERR_FILEWRITE;
    return result;
}

// ------------------------------------------------------------------ sizes

uint64_t AviLeastFileBytes(const AviFilePlan& plan)
{
    // Sound goes in first in a chunk of kAudioChunk seconds; while pictures
    // come, in chunks of what they ate of the lead (a little more than
    // kAudioLead - kAudioLowWater each); after them in chunks of kAudioChunk.
    uint64_t soundChunks = 0;
    if (plan.SoundBytes != 0 && plan.SoundBytesPerSecond != 0) {
        const double sound = double(plan.SoundBytes) / plan.SoundBytesPerSecond;
        const double alongside = std::min(sound, double(plan.VideoSamples) * plan.VideoSampleSeconds + kAudioLead);
        const double refill = kAudioLead - kAudioLowWater + plan.VideoSampleSeconds;
        soundChunks = 1 + uint64_t(std::max(0.0, alongside - kAudioChunk) / refill)
            + uint64_t(std::ceil((sound - alongside) / kAudioChunk));
    }
    const uint64_t chunks = plan.VideoSamples + soundChunks;
    const uint64_t payload = plan.Pictures * (plan.PictureBytes + (plan.PictureBytes & 1)) + plan.SoundBytes;
    // One RIFF: each chunk's header and idx1 entry.
    const uint64_t oneRiff = kHeaderAreaBytes + kListHeaderBytes
        + chunks * (kChunkHeaderBytes + sizeof(AVIOLDINDEXENTRY)) + payload + kChunkHeaderBytes;
    if (oneRiff <= kMaxRiffBytes)
        return oneRiff;
    // OpenDML: each chunk's header and standard index entry at least.
    return kHeaderAreaBytes + chunks * (kChunkHeaderBytes + sizeof(AVISTDINDEXENTRY)) + payload;
}

uint64_t AviRoomBytes(uint32_t streams, uint64_t largestChunk)
{
    if (streams == 0 || largestChunk > kMaxChunkBytes)
        return 0;
    // The headers without super index entries, each stream's format taken
    // as 64 bytes (ours are a BITMAPINFOHEADER and a WAVEFORMATEX).
    const uint64_t fixed = 3 * kListHeaderBytes + 2 * kChunkHeaderBytes + sizeof(AVIMAINHEADER) + kDmlhBytes
        + streams * (kListHeaderBytes + 3 * kChunkHeaderBytes + sizeof(AVISTREAMHEADER) + 64 + sizeof(AVIINDEXHEADER));
    // HeadersFit keeps room for one entry more, and a JUNK chunk's header.
    const uint64_t riffs = (kHeaderAreaBytes - fixed - kChunkHeaderBytes) / (streams * sizeof(AVISUPERINDEXENTRY)) - 1;
    // A RIFF ends once the next chunk, with its index entries and the
    // indexes' headers, would pass 1 GiB.
    const uint64_t filled = kMaxRiffBytes - largestChunk
        - streams * (kChunkHeaderBytes + sizeof(AVIINDEXHEADER) + sizeof(AVISTDINDEXENTRY)) - 2 * kChunkHeaderBytes
        - sizeof(AVIOLDINDEXENTRY);
    return riffs * filled;
}

// ------------------------------------------------------------------ calls

void AVIFileInit() { ++g_initCount; }

void AVIFileExit()
{
    if (g_initCount > 0)
        --g_initCount;
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* path, uint32_t mode, const void* handler)
{
    if (file == nullptr || path == nullptr)
        return AVIERR_BADPARAM;
    *file = nullptr;
    if (g_initCount <= 0)
        return AVIERR_INTERNAL;
    if (mode != (OF_WRITE | OF_CREATE) || handler != nullptr)
        return AVIERR_UNSUPPORTED;
    auto* made = new (std::nothrow) CAviFile;
    if (made == nullptr)
        return AVIERR_MEMORY;
    if (!made->Create(path)) {
        delete made;
        return AVIERR_FILEOPEN;
    }
    *file = made;
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info)
{
    if (file == nullptr)
        return AVIERR_BADHANDLE;
    if (stream == nullptr || info == nullptr)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    return file->CreateStream(*info, *stream);
}

HRESULT AVIFileRelease(PAVIFILE file) { return file != nullptr ? file->Release() : AVIERR_BADHANDLE; }

int AVIFileWriteError(PAVIFILE file) { return file != nullptr ? file->WriteError() : 0; }

HRESULT AVIFileReleaseWithError(PAVIFILE file, int& writeError)
{
    writeError = 0;
    return file != nullptr ? file->Release(&writeError) : AVIERR_BADHANDLE;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size)
{
    return stream != nullptr ? stream->SetFormat(position, format, size) : AVIERR_BADHANDLE;
}

HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* data, int32_t bytes,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten)
{
    if (stream == nullptr)
        return AVIERR_BADHANDLE;
    const HRESULT result = stream->Write(start, samples, data, bytes, flags);
    if (samplesWritten != nullptr)
        *samplesWritten = result == AVIERR_OK ? samples : 0;
    if (bytesWritten != nullptr)
        *bytesWritten = result == AVIERR_OK ? bytes : 0;
    return result;
}

uint32_t AVIStreamRelease(PAVISTREAM stream) { return stream != nullptr ? stream->Release() : 0; }
