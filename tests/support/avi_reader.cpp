/*
 * Reads an AVI file strictly, so that a fault in its structure turns into an error text instead of
 * being passed over. Opening walks the file's RIFF chunks from front to back, gathers the headers,
 * the movi ranges and the old index, and stops at the first failure. Samples come from a stream's
 * OpenDML index where it has one, otherwise from idx1; where both exist they must agree. Only
 * after the whole walk is each sample compared with the chunk header that stands before its data,
 * because the movi ranges must be known by then. Sample data itself is read from the file on
 * request.
 */
#include "tests/support/avi_reader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The headers of one file are small; anything claiming more is broken.
constexpr uint32_t kMaxHeaderBytes = 16u << 20;

// The first character sits in the lowest byte, so 0x62773130 gives "01wb". Unprintable bytes
// become '?' to keep error texts readable when the id is garbage.
std::string FourCCText(FOURCC id)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char(id >> (8 * i));
        text[size_t(i)] = c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

// Copies through memcpy because chunk fields in a byte buffer need not be aligned. The caller must
// make sure that four bytes remain at the offset.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Walks the chunks of a list's data: calls visit(id, data offset, size) for
// each; false when a chunk runs past the end.
template <typename Visit> bool WalkChunks(const std::vector<uint8_t>& data, size_t from, Visit visit)
{
    size_t at = from;
    while (at < data.size()) {
        if (data.size() - at < 8)
            return false;
        const FOURCC id = U32At(data, at);
        const uint32_t size = U32At(data, at + 4);
        // Compared by subtraction, after the check that 8 bytes remain, so a huge size cannot wrap
        // the sum and slip through.
        if (size > data.size() - at - 8)
            return false;
        // A visitor that returns false ends the walk with the same result as a cut chunk; callers
        // tell the two apart by whether an error text has been set.
        if (!visit(id, at + 8, size))
            return false;
        // Chunks are padded to even length but the size leaves the pad out: size 5 advances by 14.
        // If the pad of the last chunk is absent, the position ends one past the data, which still
        // counts as a complete walk.
        at += 8 + size + (size & 1);
    }
    return true;
}

// The stream number of a data chunk id ("01wb" is 1), or -1.
int StreamOfChunk(FOURCC id)
{
    const char a = char(id), b = char(id >> 8);
    if (a < '0' || a > '9' || b < '0' || b > '9')
        return -1;
    return (a - '0') * 10 + (b - '0');
}

}  // namespace

CAviReader::~CAviReader()
{
    if (m_file >= 0)
        ::close(m_file);
}

// Returns false so that a check can record its reason and leave in one statement.
bool CAviReader::Fail(const std::string& why)
{
    m_error = why;
    return false;
}

// Succeeds only when the whole range was read. The range is checked against the size taken at
// opening, in a form that cannot overflow; pread may deliver less than asked, hence the loop, and
// an end of file inside it is a failure.
bool CAviReader::Read(uint64_t offset, void* data, size_t bytes) const
{
    if (offset > m_size || bytes > m_size - offset)
        return false;
    auto* to = static_cast<uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t done = ::pread(m_file, to, bytes, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        to += done;
        offset += uint64_t(done);
        bytes -= size_t(done);
    }
    return true;
}

// The collected forms, ranges and streams are added to and not cleared here, so one object serves
// one call.
bool CAviReader::Open(const std::string& path)
{
    m_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_file < 0)
        return Fail("cannot open " + path);
    struct stat info
    { };
    if (::fstat(m_file, &info) != 0)
        return Fail("cannot stat " + path);
    m_size = uint64_t(info.st_size);

    bool haveHeaders = false;
    uint64_t riff = 0;
    while (riff < m_size) {
        uint32_t head[3];
        if (!Read(riff, head, sizeof head))
            return Fail("RIFF header cut at " + std::to_string(riff));
        // The size field does not count its own 8-byte header: a RIFF at 0 with size 100 ends at
        // 108. The sum is 64-bit, so files beyond 4 GiB work.
        const uint64_t riffEnd = riff + 8 + head[1];
        if (head[0] != kFourCCRiff || riffEnd > m_size)
            return Fail("bad RIFF at " + std::to_string(riff));
        const FOURCC form = head[2];
        // The first RIFF must have the AVI form and each later one AVIX, the OpenDML continuation.
        if (form != (m_riffForms.empty() ? kFourCCAvi : kFourCCAvix))
            return Fail("RIFF form " + FourCCText(form) + " at " + std::to_string(riff));
        m_riffForms.push_back(form);
        bool haveMovi = false;
        uint64_t at = riff + 12;
        while (at < riffEnd) {
            uint32_t chunk[3] = {};
            if (riffEnd - at < 8 || !Read(at, chunk, 8))
                return Fail("chunk header cut at " + std::to_string(at));
            const uint64_t end = at + 8 + chunk[1];
            if (end > riffEnd)
                return Fail(FourCCText(chunk[0]) + " runs past its RIFF at " + std::to_string(at));
            if (chunk[0] == kFourCCList) {
                if (chunk[1] < 4 || !Read(at + 8, &chunk[2], 4))
                    return Fail("bad LIST at " + std::to_string(at));
                if (chunk[2] == kFourCCHdrl) {
                    if (m_riffForms.size() != 1 || haveHeaders)
                        return Fail("hdrl outside the first RIFF's start");
                    if (!ReadHeaders(at + 12, chunk[1] - 4))
                        return false;
                    haveHeaders = true;
                } else if (chunk[2] == kFourCCMovi) {
                    if (!haveHeaders || haveMovi)
                        return Fail("movi before hdrl, or twice in one RIFF");
                    // A list's data starts after its id, size and type, 12 bytes in.
                    // ReadIdx1Samples and CheckSamples rely on this start.
                    m_movis.push_back({at + 12, end});
                    haveMovi = true;
                }
            } else if (chunk[0] == kFourCCIdx1) {
                // An accepted idx1 follows the movi of the first RIFF, so ReadIdx1Samples can use
                // the first movi range without checking that there is one.
                if (m_riffForms.size() != 1 || !haveMovi || chunk[1] % sizeof(AVIOLDINDEXENTRY) != 0)
                    return Fail("misplaced or cut idx1");
                m_idx1.resize(chunk[1] / sizeof(AVIOLDINDEXENTRY));
                if (!Read(at + 8, m_idx1.data(), chunk[1]))
                    return Fail("idx1 unreadable");
            }
            // Chunks and lists not handled above are stepped over, with their pad byte.
            at = end + (chunk[1] & 1);
        }
        // The extra byte allows for a last chunk of odd size whose pad the RIFF size leaves out.
        // With RIFF size 101 at offset 0, the chunk ends at 109 and its pad takes the position to
        // 110, where the next RIFF is then looked for.
        if (at != riffEnd && at != riffEnd + 1)
            return Fail("RIFF at " + std::to_string(riff) + " does not end with its last chunk");
        if (!haveMovi)
            return Fail("RIFF without movi at " + std::to_string(riff));
        riff = riffEnd + (head[1] & 1);
    }
    if (!haveHeaders)
        return Fail("no hdrl");
    if (m_streams.size() != m_main.dwStreams)
        return Fail("avih counts " + std::to_string(m_main.dwStreams) + " streams, strl "
                    + std::to_string(m_streams.size()));
    // The order matters: idx1 is compared with samples that the OpenDML indexes supplied during
    // the header walk, and the final check needs the samples from both sources.
    return ReadIdx1Samples() && CheckSamples();
}

bool CAviReader::ReadHeaders(uint64_t offset, uint32_t bytes)
{
    // Checked before the buffer is allocated, so a broken size cannot ask for gigabytes.
    if (bytes > kMaxHeaderBytes)
        return Fail("hdrl too large");
    std::vector<uint8_t> data(bytes);
    if (!Read(offset, data.data(), bytes))
        return Fail("hdrl unreadable");
    bool haveMain = false;
    const bool walked = WalkChunks(data, 0, [&](FOURCC id, size_t at, uint32_t size) {
        if (id == kFourCCAvih) {
            if (size < sizeof m_main)
                return Fail("avih too short");
            std::memcpy(&m_main, data.data() + at, sizeof m_main);
            haveMain = true;
            m_hdrlChunks.push_back(id);
            return true;
        }
        // Plain chunks are recorded by their id and lists by their type, which keeps the order of
        // the header's parts visible.
        if (id != kFourCCList || size < 4) {
            m_hdrlChunks.push_back(id);
            return true;
        }
        const FOURCC type = U32At(data, at);
        m_hdrlChunks.push_back(type);
        // The copy still begins with the list type, which is why the walks over it start at 4.
        std::vector<uint8_t> list(data.begin() + long(at), data.begin() + long(at + size));
        if (type == kFourCCStrl)
            return ReadStrl(list);
        if (type == kFourCCOdml) {
            m_hasOdml = true;
            return WalkChunks(list, 4, [&](FOURCC inner, size_t innerAt, uint32_t innerSize) {
                if (inner == kFourCCDmlh && innerSize >= 4)
                    m_odmlTotalFrames = U32At(list, innerAt);
                return true;
            });
        }
        return true;
    });
    // A visitor's failure has already set a more exact message, which must not be overwritten.
    if (!walked)
        return m_error.empty() ? Fail("hdrl chunks run past the list") : false;
    if (!haveMain)
        return Fail("no avih");
    return true;
}

bool CAviReader::ReadStrl(const std::vector<uint8_t>& list)
{
    AviStreamRead stream;
    bool haveHeader = false;
    std::vector<uint8_t> superIndex;
    const bool walked = WalkChunks(list, 4, [&](FOURCC id, size_t at, uint32_t size) {
        stream.StrlChunks.push_back(id);
        if (id == kFourCCStrh) {
            if (size < sizeof stream.Header)
                return Fail("strh too short");
            std::memcpy(&stream.Header, list.data() + at, sizeof stream.Header);
            haveHeader = true;
        } else if (id == kFourCCStrf) {
            stream.Format.assign(list.begin() + long(at), list.begin() + long(at + size));
        } else if (id == kFourCCIndx) {
            superIndex.assign(list.begin() + long(at), list.begin() + long(at + size));
        }
        return true;
    });
    if (!walked)
        return m_error.empty() ? Fail("strl chunks run past the list") : false;
    if (!haveHeader || stream.Format.empty())
        return Fail("strl without strh or strf");
    // Left until the walk is over because checking durations needs dwSampleSize from strh,
    // wherever that chunk stands in the list.
    if (!superIndex.empty() && !ReadSuperIndex(stream, superIndex))
        return false;
    // Streams are numbered by the order of their strl lists; the digits in idx1 chunk ids index
    // this vector.
    m_streams.push_back(std::move(stream));
    return true;
}

// Follows each entry of the indx chunk to an ix chunk elsewhere in the file and appends that
// chunk's entries to the stream's samples, in index order.
bool CAviReader::ReadSuperIndex(AviStreamRead& stream, const std::vector<uint8_t>& chunk)
{
    AVIINDEXHEADER super;
    if (chunk.size() < sizeof super)
        return Fail("indx too short");
    std::memcpy(&super, chunk.data(), sizeof super);
    // Entry sizes are counted in 32-bit units, 4 here and 2 in the ix chunks. The entry count is
    // held to what the chunk can contain before any entry is copied.
    if (super.wLongsPerEntry != 4 || super.bIndexType != AVI_INDEX_OF_INDEXES
        || super.nEntriesInUse > (chunk.size() - sizeof super) / sizeof(AVISUPERINDEXENTRY))
        return Fail("bad indx header");
    stream.HasSuperIndex = true;
    stream.ChunkId = super.dwChunkId;
    for (uint32_t i = 0; i < super.nEntriesInUse; ++i) {
        AVISUPERINDEXENTRY entry;
        std::memcpy(&entry, chunk.data() + sizeof super + i * sizeof entry, sizeof entry);
        uint32_t head[2];
        AVIINDEXHEADER standard;
        if (entry.dwSize < 8 + sizeof standard || !Read(entry.qwOffset, head, 8)
            || !Read(entry.qwOffset + 8, &standard, sizeof standard))
            return Fail("indx entry " + std::to_string(i) + " points outside the file");
        const uint32_t count = standard.nEntriesInUse;
        // The entry's size includes the 8-byte chunk header and the chunk's own size does not.
        // That equality is tested first, so the later subtraction of the index header cannot go
        // below zero. Only the letters "ix" of the id are compared, not the stream digits.
        if (head[1] != entry.dwSize - 8 || (head[0] & 0xFFFF) != (MakeFourCC('i', 'x', 0, 0) & 0xFFFF)
            || standard.wLongsPerEntry != 2 || standard.bIndexType != AVI_INDEX_OF_CHUNKS
            || standard.dwChunkId != super.dwChunkId || count > (head[1] - sizeof standard) / sizeof(AVISTDINDEXENTRY))
            return Fail("bad ix chunk for indx entry " + std::to_string(i));
        std::vector<AVISTDINDEXENTRY> entries(count);
        if (!Read(entry.qwOffset + 8 + sizeof standard, entries.data(), count * sizeof(AVISTDINDEXENTRY)))
            return Fail("ix entries unreadable");
        // The 64-bit base is split into a low and a high half: halves 0 and 1 give 4 GiB. The
        // 32-bit entry offsets are added to it.
        const uint64_t base = standard.dwReserved[0] | uint64_t(standard.dwReserved[1]) << 32;
        uint64_t duration = 0;
        for (const AVISTDINDEXENTRY& e : entries) {
            const uint32_t size = e.dwSize & ~AVISTDINDEX_DELTAFRAME;
            // These offsets point at the data, not at the chunk header. The top bit of the size
            // marks a delta frame, so a clear bit means a key frame.
            stream.Samples.push_back({base + e.dwOffset, size, (e.dwSize & AVISTDINDEX_DELTAFRAME) == 0});
            // With a fixed sample size the duration counts samples, so 4096 bytes of 4-byte
            // samples add 1024; with size 0 each chunk counts as one.
            duration += stream.Header.dwSampleSize != 0 ? size / stream.Header.dwSampleSize : 1;
        }
        if (duration != entry.dwDuration)
            return Fail("indx entry " + std::to_string(i) + " duration " + std::to_string(entry.dwDuration)
                        + ", its chunks cover " + std::to_string(duration));
    }
    return true;
}

bool CAviReader::ReadIdx1Samples()
{
    if (m_idx1.empty())
        return true;
    // Offsets count from the first movi's id; some writers use file offsets.
    uint64_t base = m_movis[0].Data - 4;
    uint32_t head[2] = {};
    // The first entry decides for the whole index. With the movi list at 1000 the base is 1008,
    // and offset 4 leads to the chunk header at 1012; if the id there does not match, offsets are
    // taken from the start of the file.
    if (!Read(base + m_idx1[0].dwOffset, head, 8) || head[0] != m_idx1[0].dwChunkId)
        base = 0;
    std::vector<size_t> seen(m_streams.size(), 0);
    for (const AVIOLDINDEXENTRY& entry : m_idx1) {
        const int number = StreamOfChunk(entry.dwChunkId);
        if (number < 0 || size_t(number) >= m_streams.size())
            return Fail("idx1 names chunk " + FourCCText(entry.dwChunkId));
        AviStreamRead& stream = m_streams[size_t(number)];
        const AviSample sample {base + entry.dwOffset + 8, entry.dwSize, (entry.dwFlags & AVIIF_KEYFRAME) != 0};
        if (stream.HasSuperIndex) {
            // The AVI 1.0 view of the first RIFF must match the OpenDML one.
            const size_t k = seen[size_t(number)]++;
            // Entries are matched by position within their stream. The old index may end earlier
            // than the OpenDML one, but may not have more entries.
            if (k >= stream.Samples.size() || stream.Samples[k].Offset != sample.Offset
                || stream.Samples[k].Size != sample.Size || stream.Samples[k].KeyFrame != sample.KeyFrame)
                return Fail("idx1 entry " + std::to_string(k) + " of stream " + std::to_string(number)
                            + " differs from its OpenDML index");
            continue;
        }
        // The first entry fixes the stream's chunk id, and CheckSamples then requires it of every
        // sample in the stream.
        if (stream.ChunkId == 0)
            stream.ChunkId = entry.dwChunkId;
        stream.Samples.push_back(sample);
    }
    return true;
}

bool CAviReader::CheckSamples()
{
    for (size_t s = 0; s < m_streams.size(); ++s) {
        const AviStreamRead& stream = m_streams[s];
        for (size_t i = 0; i < stream.Samples.size(); ++i) {
            const AviSample& sample = stream.Samples[i];
            const std::string where = "stream " + std::to_string(s) + " sample " + std::to_string(i);
            bool inMovi = false;
            // Data must start at least 8 bytes into a movi, leaving room for its chunk header.
            // This also keeps the subtraction below from wrapping.
            for (const Movi& movi : m_movis)
                inMovi = inMovi || (sample.Offset >= movi.Data + 8 && sample.Offset + sample.Size <= movi.End);
            uint32_t head[2] = {};
            if (!inMovi || !Read(sample.Offset - 8, head, 8))
                return Fail(where + " lies outside every movi");
            if (head[0] != stream.ChunkId || head[1] != sample.Size)
                return Fail(where + ": chunk " + FourCCText(head[0]) + " of " + std::to_string(head[1])
                            + " bytes where the index says " + FourCCText(stream.ChunkId) + " of "
                            + std::to_string(sample.Size));
        }
    }
    return true;
}

// An unknown stream or index gives false and leaves the buffer alone. An empty sample succeeds
// with an empty buffer; after a failed read the buffer has the sample's size but no usable
// content.
bool CAviReader::ReadSample(size_t stream, size_t index, std::vector<uint8_t>& data) const
{
    if (stream >= m_streams.size() || index >= m_streams[stream].Samples.size())
        return false;
    const AviSample& sample = m_streams[stream].Samples[index];
    data.resize(sample.Size);
    return sample.Size == 0 || Read(sample.Offset, data.data(), sample.Size);
}
