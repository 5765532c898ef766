#include "platform/mapped_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reading a large file on several cores at once: the kernel's copy out of
// its cache and the first touch of the copy's fresh pages then run side by
// side. A few readers are as fast as many on a busy machine.
constexpr unsigned kMostReaders = 6;

// A large copy goes into huge pages of its own: with 4 KB pages, the page
// faults on first touch of a fresh 100 MB buffer cost about as much as the
// read's own copy. Small files (and every file under AddressSanitizer, whose
// checks of reads past the end want memory from new[]) keep new[].
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeFrom = size_t(8) << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHugePagesAllowed = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHugePagesAllowed = false;
#else
constexpr bool kHugePagesAllowed = true;
#endif
#else
constexpr bool kHugePagesAllowed = true;
#endif

} // namespace

void CFileCopyRelease::operator()(uint8_t* data) const
{
    if (Bytes != 0)
        ::munmap(data, Bytes);
    else
        delete[] data;
}

bool CMappedFile::Allocate(uint32_t size)
{
    m_data.reset();
    if (size == 0)
        return false;
    if (kHugePagesAllowed && size >= kHugeFrom) {
        // Huge pages need 2 MB-aligned places: take a huge page more than
        // needed and give back the ends around the aligned part.
        const size_t bytes = (size_t(size) + kHugePage - 1) & ~(kHugePage - 1);
        void* place = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (place != MAP_FAILED) {
            auto* start = static_cast<uint8_t*>(place);
            auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1)
                                                       & ~uintptr_t(kHugePage - 1));
            if (aligned != start)
                ::munmap(start, size_t(aligned - start));
            const size_t after = kHugePage - size_t(aligned - start);
            if (after != 0)
                ::munmap(aligned + bytes, after);
            // Only advice: without huge pages the copy works the same.
            ::madvise(aligned, bytes, MADV_HUGEPAGE);
            m_data = std::unique_ptr<uint8_t[], CFileCopyRelease>(aligned, CFileCopyRelease {bytes});
            return true;
        }
    }
    m_data = std::unique_ptr<uint8_t[], CFileCopyRelease>(new (std::nothrow) uint8_t[size], CFileCopyRelease {});
    return m_data != nullptr;
}

CMappedFile::~CMappedFile()
{
    Close();
}

ssize_t CMappedFile::ReadAt(int file, uint8_t* into, size_t bytes, uint32_t at)
{
    return ::pread(file, into, bytes, off_t(at));
}

bool CMappedFile::ReadPiece(int file, uint32_t from, uint32_t to, uint32_t& end)
{
    uint8_t* data = m_data.get();
    uint32_t done = from;
    while (done < to) {
        const ssize_t got = ReadAt(file, data + done, to - done, done);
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

bool CMappedFile::ReadPieces(int file, uint32_t size, IFilePieces* pieces, uint32_t& end)
{
    const uint32_t count = uint32_t((uint64_t(size) + kPieceBytes - 1) / kPieceBytes);
    // The first piece alone first: whoever is told of pieces may look at its
    // bytes (a header) from every piece's thread.
    uint32_t firstEnd = 0;
    if (!ReadPiece(file, 0, std::min(size, kPieceBytes), firstEnd))
        return false;
    end = firstEnd;
    if (count < 2 || firstEnd < kPieceBytes)
        return true;
    if (pieces != nullptr && !pieces->PiecesAhead(count))
        pieces = nullptr;

    std::atomic<uint32_t> next {1};
    // Where the bytes read whole from the start end: the lowest place where
    // a read found the file's end, or the size.
    std::atomic<uint32_t> shortest {size};
    std::atomic<int> failure {0};
    const auto work = [&] {
        for (;;) {
            const uint32_t piece = next.fetch_add(1, std::memory_order_relaxed);
            const uint64_t from = uint64_t(piece) * kPieceBytes;
            if (piece >= count || from >= shortest.load(std::memory_order_relaxed)
                || failure.load(std::memory_order_relaxed) != 0)
                return;
            const uint32_t to = uint32_t(std::min<uint64_t>(size, from + kPieceBytes));
            uint32_t reached = 0;
            if (!ReadPiece(file, uint32_t(from), to, reached)) {
                int expected = 0;
                failure.compare_exchange_strong(expected, errno != 0 ? errno : EIO);
                return;
            }
            if (reached < to) {
                uint32_t known = shortest.load();
                while (reached < known && !shortest.compare_exchange_weak(known, reached)) {}
            }
            if (pieces != nullptr)
                pieces->PieceRead(m_data.get(), piece, uint32_t(from), reached);
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned readers = std::min({kMostReaders, cores, count - 1});
    std::thread helpers[kMostReaders];
    unsigned started = 0;
    // Too few threads to be had only slows the reading: this thread reads
    // whatever is left.
    for (; started + 1 < readers; ++started) {
        try {
            helpers[started] = std::thread(work);
        } catch (const std::exception&) {   // system_error, or bad_alloc for the thread's state
            break;
        }
    }
    if (pieces != nullptr)
        pieces->PieceRead(m_data.get(), 0, 0, firstEnd);
    work();
    for (unsigned i = 0; i < started; ++i)
        helpers[i].join();
    if (failure.load() != 0) {
        errno = failure.load();
        return false;
    }
    end = shortest.load();
    return true;
}

bool CMappedFile::Open(const char* path, IFilePieces* pieces)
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
    struct stat info {};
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
    if (failure == 0 && !ReadPieces(file, size, pieces, done))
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

bool CMappedFile::OpenBytes(const uint8_t* bytes, uint32_t size)
{
    Close();
    if (bytes == nullptr || size == 0)
        return false;
    if (!Allocate(size))
        return false;
    std::memcpy(m_data.get(), bytes, size);
    m_size = size;
    return true;
}

void CMappedFile::GiveBack(uint32_t from, uint32_t to)
{
    if (m_data == nullptr || to > m_size || from >= to)
        return;
    uint8_t* data = m_data.get();
    ASAN_POISON_MEMORY_REGION(data + from, to - from);
    // A copy in huge pages gives back whole huge pages only: a part of one
    // would split it, and the bytes that the caller writes there later would
    // come back as thousands of small pages, each faulted in and zeroed.
    static const uintptr_t smallPage = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t page = m_data.get_deleter().Bytes != 0 ? uintptr_t(kHugePage) : smallPage;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(data + from) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(data + to) & ~(page - 1);
    if (first < last)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void CMappedFile::Reuse([[maybe_unused]] uint32_t from, [[maybe_unused]] uint32_t to)
{
    if (m_data != nullptr && from < to && to <= m_size)
        ASAN_UNPOISON_MEMORY_REGION(m_data.get() + from, to - from);
}

void CMappedFile::Close()
{
    if (m_data != nullptr)
        ASAN_UNPOISON_MEMORY_REGION(m_data.get(), m_size);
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
