#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/types.h>

// Gives back the memory of a file's copy: a mapping of our own of `Bytes`
// bytes, or (Bytes 0) memory from new[].
struct CFileCopyRelease
{
    size_t Bytes = 0;
    void operator()(uint8_t* data) const;
};

// Read-only copy of a whole file, held in memory of our own from Open until
// Close. The bytes are read once, at Open: whatever another program does to
// the file afterwards (truncating, rewriting, replacing it) changes nothing
// here. An empty file holds nothing to read: Open fails for it.
class CMappedFile
{
public:
    CMappedFile() = default;
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    virtual ~CMappedFile();

    // Closes first; true when `path` is a regular file and all of it was read.
    bool Open(const char* path);
    // Closes first, then holds a copy of `size` bytes that came from
    // elsewhere (a stream): no file stands behind them, so IsSameFile is
    // false. False when empty or the memory can't be had.
    bool OpenBytes(const uint8_t* bytes, uint32_t size);
    void Close();

    // The file's bytes (null when none), valid until Close.
    const uint8_t* Data() const { return m_data.get(); }
    // The same bytes for their owner to rearrange in place.
    uint8_t* MutableData() { return m_data.get(); }
    // Gives the whole pages inside bytes [from, to) of the copy back to the
    // system: the copy then touches less memory. Their bytes are gone and must
    // never be read again (under AddressSanitizer reading them is reported);
    // writing there is allowed after Reuse.
    void GiveBack(uint32_t from, uint32_t to);
    // Makes bytes [from, to) usable again after GiveBack (they read as zero
    // until written).
    void Reuse(uint32_t from, uint32_t to);
    // Size in bytes: the low 32 bits of the file's size.
    uint32_t Size() const { return m_size; }
    // True when `path` names the open file itself (same device and inode,
    // however it is reached: another name, a link).
    bool IsSameFile(const char* path) const;

private:
    // Memory for `size` bytes (see the .cpp for why large copies are laid
    // out differently), or false.
    bool Allocate(uint32_t size);

    std::unique_ptr<uint8_t[], CFileCopyRelease> m_data;
    uint32_t m_size = 0;
    bool m_open = false;
    dev_t m_device = 0;           // identity of the file read, for IsSameFile
    ino_t m_inode = 0;
};
