#include "platform/mapped_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large reads keep the copy at the speed of the disk; each stays far below
// the kernel's limit of one read.
constexpr size_t kReadChunk = size_t(64) << 20;

} // namespace

CMappedFile::~CMappedFile()
{
    Close();
}

bool CMappedFile::Open(const char* path)
{
    Close();
    if (path == nullptr)
        return false;
    // Non-blocking so that a FIFO cannot hang the open; only regular files are read.
    const int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    struct stat info {};
    // Only the low 32 bits of the size are ever looked at (the format's
    // offsets are 32-bit), so only they are read.
    const uint32_t size = ::fstat(file, &info) == 0 && S_ISREG(info.st_mode) ? uint32_t(uint64_t(info.st_size)) : 0;
    std::unique_ptr<uint8_t[]> data(size != 0 ? new (std::nothrow) uint8_t[size] : nullptr);
    uint32_t done = 0;
    bool failed = !data;
    while (!failed && done < size) {
        const size_t want = size - done < kReadChunk ? size - done : kReadChunk;
        const ssize_t got = ::read(file, data.get() + done, want);
        if (got < 0 && errno == EINTR)
            continue;
        failed = got < 0;
        if (got <= 0)
            break;  // the file got shorter since fstat: what was read is the file
        done += uint32_t(got);
    }
    ::close(file);
    if (failed || done == 0)
        return false;
    m_data = std::move(data);
    m_size = done;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_open = true;
    return true;
}

bool CMappedFile::OpenBytes(const uint8_t* bytes, uint32_t size)
{
    Close();
    if (bytes == nullptr || size == 0)
        return false;
    m_data.reset(new (std::nothrow) uint8_t[size]);
    if (!m_data)
        return false;
    std::memcpy(m_data.get(), bytes, size);
    m_size = size;
    return true;
}

void CMappedFile::Close()
{
    m_data.reset();
    m_size = 0;
    m_open = false;
    m_device = 0;
    m_inode = 0;
}

bool CMappedFile::IsSameFile(const char* path) const
{
    struct stat named {};
    return m_open && path != nullptr && ::stat(path, &named) == 0 && named.st_dev == m_device
           && named.st_ino == m_inode;
}
