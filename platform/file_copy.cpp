#include "platform/file_copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fast_paths.h"
#include "platform/huge_pages.h"

void CFileCopyRelease::operator()(uint8_t* data) const
{
#if QUENLO_FAST_PATHS
    if (Bytes != 0) {
        ReleaseHugePages(data, Bytes);
        return;
    }
#endif
    std::free(data);
}

bool CFileCopy::Allocate(uint32_t size)
{
    m_data.reset();
    if (size == 0)
        return false;
#if QUENLO_FAST_PATHS
    if (FastPathsOn()) {
        size_t mapped = 0;
        if (uint8_t* pages = AllocateHugePages(size, mapped)) {
            m_data = std::unique_ptr<uint8_t[], CFileCopyRelease>(pages, CFileCopyRelease {mapped});
            return true;
        }
    }
#endif
    // Zeroed, so that holes can be left unread (see ReadPiece); a large
    // calloc takes fresh pages, which cost nothing until touched.
    m_data =
        std::unique_ptr<uint8_t[], CFileCopyRelease>(static_cast<uint8_t*>(std::calloc(size, 1)), CFileCopyRelease {});
    return m_data != nullptr;
}

CFileCopy::~CFileCopy() { Close(); }

ssize_t CFileCopy::ReadAt(int file, uint8_t* into, size_t bytes, uint32_t at)
{
    return ::pread(file, into, bytes, off_t(at));
}

bool CFileCopy::ReadPiece(int file, uint32_t from, uint32_t to, uint32_t& end)
{
    uint8_t* data = m_data.get();
    uint32_t done = from;
    while (done < to) {
        uint32_t stop = to;
#if defined(SEEK_DATA) && defined(SEEK_HOLE)  // not in every libc (Emscripten's)
        // The copy reads as zeros until written (see Allocate): a sparse
        // file's holes, which hold no data, are left unread, so that they
        // take no memory.
        {
            const off_t next = ::lseek(file, off_t(done), SEEK_DATA);
            if (next < 0 && errno == ENXIO) {
                // No data from here on: a hole up to the file's end, or the end.
                const off_t size = ::lseek(file, 0, SEEK_END);
                if (size < 0)
                    return false;
                done = uint32_t(std::clamp<uint64_t>(uint64_t(size), done, to));
                break;
            }
            if (next >= 0) {
                // Where no data is left, or another hole begins (failing that, the piece's end).
                done = uint32_t(std::min<uint64_t>(uint64_t(next), to));
                const off_t hole = done < to ? ::lseek(file, off_t(done), SEEK_HOLE) : -1;
                if (hole > off_t(done))
                    stop = uint32_t(std::min<uint64_t>(uint64_t(hole), to));
                if (done == to)
                    break;
            }
            // Otherwise (no SEEK_DATA here) the bytes are read as they are.
        }
#endif
        const ssize_t got = ReadAt(file, data + done, stop - done, done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;  // the file got shorter since fstat: what was read is the file
        done += uint32_t(got);
    }
    end = done;
    return true;
}

bool CFileCopy::Read(int file, uint32_t size, [[maybe_unused]] IFilePieces* pieces, uint32_t& end)
{
#if QUENLO_FAST_PATHS
    if (FastPathsOn())
        return ReadPieces(file, size, pieces, end);
#endif
    return ReadPiece(file, 0, size, end);
}

bool CFileCopy::Open(const char* path, IFilePieces* pieces)
{
    Close();
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Non-blocking so that a FIFO cannot hang the open; only regular files are read.
    const int file = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return false;
    struct stat info
    { };
    int failure = 0;
    if (::fstat(file, &info) != 0)
        failure = errno;
    else if (!S_ISREG(info.st_mode))
        failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    // Only the low 32 bits of the size are ever looked at (the format's
    // offsets are 32-bit), so only they are read.
    const uint32_t size = failure == 0 ? uint32_t(uint64_t(info.st_size)) : 0;
    uint32_t done = 0;
    if (failure == 0 && !Allocate(size))
        failure = size == 0 ? ENODATA : ENOMEM;
    if (failure == 0 && !Read(file, size, pieces, done))
        failure = errno;
    ::close(file);
    if (failure == 0 && done == 0)
        failure = ENODATA;
    if (failure != 0) {
        m_data.reset();
        errno = failure;
        return false;
    }
    m_size = done;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    m_open = true;
    return true;
}

bool CFileCopy::OpenFilled(uint32_t size, const Fill& fill)
{
    Close();
    if (size == 0) {
        errno = ENODATA;
        return false;
    }
    if (!Allocate(size)) {
        errno = ENOMEM;
        return false;
    }
    uint32_t filled = 0;
    if (!fill(m_data.get(), size, filled) || filled == 0) {
        m_data.reset();
        errno = filled == 0 ? ENODATA : EIO;
        return false;
    }
    m_size = std::min(filled, size);
    return true;
}

void CFileCopy::GiveBack(uint32_t from, uint32_t to)
{
    if (m_data == nullptr || to > m_size || from >= to)
        return;
    uint8_t* data = m_data.get();
    ASAN_POISON_MEMORY_REGION(data + from, to - from);
    // A copy in huge pages gives back whole huge pages only: a part of one
    // would split it, and the bytes that the caller writes there later would
    // come back as thousands of small pages, each faulted in and zeroed.
    static const uintptr_t smallPage = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t page = m_data.get_deleter().Bytes != 0 ? uintptr_t(kHugePageBytes) : smallPage;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data + from) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(data + to) & ~(page - 1);
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void CFileCopy::Reuse([[maybe_unused]] uint32_t from, [[maybe_unused]] uint32_t to)
{
    if (m_data != nullptr && from < to && to <= m_size)
        ASAN_UNPOISON_MEMORY_REGION(m_data.get() + from, to - from);
}

void CFileCopy::Close()
{
    if (m_data != nullptr)
        ASAN_UNPOISON_MEMORY_REGION(m_data.get(), m_size);
    m_data.reset();
    m_size = 0;
    m_open = false;
    m_device = 0;
    m_inode = 0;
}

bool CFileCopy::IsSameFile(const char* path) const
{
    struct stat named
    { };
    return m_open && path != nullptr && ::stat(path, &named) == 0 && named.st_dev == m_device
        && named.st_ino == m_inode;
}
