#pragma once
#include <cstdint>

// Read-only view of a whole file, mapped at one address from Open until Close.
// An empty file cannot be mapped: Open fails for it.
class CMappedFile
{
public:
    CMappedFile() = default;
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;
    virtual ~CMappedFile();

    // Closes first; true when the file was opened and all of it mapped.
    bool Open(const char* path);
    void Close();

    // The mapped bytes (null when none), valid until Close.
    const uint8_t* Data() const { return m_data; }
    // Size in bytes: the low 32 bits of the file's size.
    uint32_t Size() const { return m_size; }
    // True when `path` names the open file itself (same device and inode,
    // however it is reached: another name, a link).
    bool IsSameFile(const char* path) const;

private:
    int m_file = -1;              // descriptor; -1 when none
    void* m_mapping = nullptr;    // the mapping; null when none
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint64_t m_mappedLength = 0;  // bytes mapped, for unmapping
};
