#pragma once
// Buffered writing of one file at explicit offsets: small pieces are
// gathered, large payloads go to the file straight from the caller's memory
// together with what is gathered, and earlier bytes can be patched.
#include <cstddef>
#include <cstdint>
#include <vector>

class CAviOutput
{
public:
    CAviOutput() = default;
    CAviOutput(const CAviOutput&) = delete;
    CAviOutput& operator=(const CAviOutput&) = delete;
    ~CAviOutput();

    // Creates or empties `path`; only regular files are taken (a device or a
    // pipe cannot be an AVI we finish by seeking back). False on failure.
    bool Create(const char* path);
    // Sequential writing goes on from `offset`; only while nothing is gathered.
    void MoveTo(uint64_t offset);
    uint64_t Position() const { return m_bufferStart + m_buffer.size(); }

    // Each returns false once any write has failed; nothing is retried.
    bool Put(const void* data, size_t bytes);
    bool PutU32(uint32_t value) { return Put(&value, 4); }
    bool PutZeros(size_t bytes);
    // Overwrites bytes written earlier (gathered or already in the file).
    bool WriteAt(uint64_t offset, const void* data, size_t bytes);
    // Writes what is gathered, then closes; false when anything failed.
    bool Close();
    // The error number of the first write (or close) that failed; 0 when none.
    int Error() const { return m_error; }

private:
    bool Flush(const void* extra, size_t extraBytes);
    // Takes the file's blocks ahead of writes up to `end`.
    void ReserveUpTo(uint64_t end);

    int m_file = -1;
    int m_error = 0;  // of the first failed write
    uint64_t m_bufferStart = 0;  // file offset of m_buffer[0]
    uint64_t m_reserved = 0;  // the file has its blocks up to here
    bool m_reserving = true;
    std::vector<uint8_t> m_buffer;
};
