#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

CMappedFile::~CMappedFile()
{
    Close();
}

bool CMappedFile::Open(const char* path)
{
    Close();
    if (path == nullptr)
        return false;
    // Non-blocking so that a FIFO cannot hang the open; only regular files map.
    m_file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (m_file < 0)
        return false;
    struct stat info {};
    if (::fstat(m_file, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        Close();
        return false;
    }
    m_mappedLength = static_cast<uint64_t>(info.st_size);
    void* mapping = ::mmap(nullptr, m_mappedLength, PROT_READ, MAP_PRIVATE, m_file, 0);
    if (mapping == MAP_FAILED) {
        Close();
        return false;
    }
    m_mapping = mapping;
    m_data = static_cast<const uint8_t*>(mapping);
    m_size = static_cast<uint32_t>(m_mappedLength);
    return true;
}

void CMappedFile::Close()
{
    if (m_mapping != nullptr)
        ::munmap(m_mapping, m_mappedLength);
    if (m_file >= 0)
        ::close(m_file);
    m_file = -1;
    m_mapping = nullptr;
    m_data = nullptr;
    m_size = 0;
    m_mappedLength = 0;
}

bool CMappedFile::IsSameFile(const char* path) const
{
    struct stat open {};
    struct stat named {};
    return m_file >= 0 && path != nullptr && ::fstat(m_file, &open) == 0 && ::stat(path, &named) == 0
           && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
