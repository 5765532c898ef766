#pragma once
// Reads AVI files back: the RIFF chain, the headers and every stream's
// samples, through the OpenDML indexes when a stream has them and through
// idx1 otherwise. Open checks the structure as strictly as a careful player
// would (sizes, ids, every index entry against the chunk it points to) and
// says what is wrong. Used by the tests and anything that checks exports.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/avifile/avi_format.h"

struct AviSample
{
    uint64_t Offset = 0;  // of the data, in the file
    uint32_t Size = 0;  // data bytes; 0 for an empty sample
    bool KeyFrame = false;
};

struct AviStreamRead
{
    AVISTREAMHEADER Header {};
    std::vector<uint8_t> Format;  // the strf bytes
    std::vector<FOURCC> StrlChunks;  // ids of the strl's chunks, in order
    bool HasSuperIndex = false;
    FOURCC ChunkId = 0;  // of its data chunks ("00db", "01wb", ...)
    std::vector<AviSample> Samples;
};

class CAviReader
{
public:
    CAviReader() = default;
    CAviReader(const CAviReader&) = delete;
    CAviReader& operator=(const CAviReader&) = delete;
    ~CAviReader();

    // False, with Error() saying why, when the file is not a well-formed AVI.
    bool Open(const std::string& path);
    const std::string& Error() const { return m_error; }

    const AVIMAINHEADER& MainHeader() const { return m_main; }
    const std::vector<AviStreamRead>& Streams() const { return m_streams; }
    // The form of each RIFF in file order: "AVI " then "AVIX"s.
    const std::vector<FOURCC>& RiffForms() const { return m_riffForms; }
    // Ids of the hdrl list's chunks and lists (lists by their list type).
    const std::vector<FOURCC>& HdrlChunks() const { return m_hdrlChunks; }
    bool HasOdml() const { return m_hasOdml; }
    uint32_t OdmlTotalFrames() const { return m_odmlTotalFrames; }
    const std::vector<AVIOLDINDEXENTRY>& Idx1() const { return m_idx1; }

    // The data of one sample; false when it can't be read.
    bool ReadSample(size_t stream, size_t index, std::vector<uint8_t>& data) const;

private:
    bool Fail(const std::string& why);
    bool Read(uint64_t offset, void* data, size_t bytes) const;
    bool ReadHeaders(uint64_t offset, uint32_t bytes);
    bool ReadStrl(const std::vector<uint8_t>& list);
    bool ReadSuperIndex(AviStreamRead& stream, const std::vector<uint8_t>& chunk);
    bool ReadIdx1Samples();
    bool CheckSamples();

    struct Movi
    {
        uint64_t Data;  // first byte after the "movi" id
        uint64_t End;
    };

    int m_file = -1;
    uint64_t m_size = 0;
    std::string m_error;
    AVIMAINHEADER m_main {};
    std::vector<AviStreamRead> m_streams;
    std::vector<FOURCC> m_riffForms;
    std::vector<FOURCC> m_hdrlChunks;
    std::vector<Movi> m_movis;
    bool m_hasOdml = false;
    uint32_t m_odmlTotalFrames = 0;
    std::vector<AVIOLDINDEXENTRY> m_idx1;
};
