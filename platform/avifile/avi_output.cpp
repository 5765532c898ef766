#include "platform/avifile/avi_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Gathered bytes go out in pieces of about this size.
constexpr size_t kGatherBytes = size_t(1) << 20;
// Payloads at least this large are written from the caller's memory.
constexpr size_t kDirectBytes = size_t(64) << 10;
// The file's blocks are taken this far ahead of the writes.
constexpr uint64_t kReserveBytes = uint64_t(8) << 20;

}  // namespace

CAviOutput::~CAviOutput()
{
    if (m_file >= 0)
        ::close(m_file);
}

bool CAviOutput::Create(const char* path)
{
    // Non-blocking so that a FIFO without a reader cannot hang the open.
    m_file = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (m_file < 0)
        return false;
    // Emptied only when it isn't empty: ext4 takes any truncation to nothing
    // for a file being rewritten and writes all of it back in the close,
    // which then waits (5 ms for 46 MB); an export's new file is empty.
    struct stat info
    { };
    if (::fstat(m_file, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_size != 0 && ::ftruncate(m_file, 0) != 0)) {
        ::close(m_file);
        m_file = -1;
        return false;
    }
    m_buffer.reserve(kGatherBytes + kDirectBytes);
    return true;
}

void CAviOutput::MoveTo(uint64_t offset)
{
    if (m_buffer.empty())
        m_bufferStart = offset;
}

bool CAviOutput::Put(const void* data, size_t bytes)
{
    if (m_error != 0)
        return false;
    if (bytes >= kDirectBytes)
        return Flush(data, bytes);
    const auto* from = static_cast<const uint8_t*>(data);
    m_buffer.insert(m_buffer.end(), from, from + bytes);
    return m_buffer.size() < kGatherBytes || Flush(nullptr, 0);
}

bool CAviOutput::PutZeros(size_t bytes)
{
    if (m_error != 0)
        return false;
    m_buffer.resize(m_buffer.size() + bytes, 0);
    return m_buffer.size() < kGatherBytes || Flush(nullptr, 0);
}

bool CAviOutput::Flush(const void* extra, size_t extraBytes)
{
    if (m_error != 0 || m_file < 0)
        return false;
    iovec pieces[2] = {{m_buffer.data(), m_buffer.size()}, {const_cast<void*>(extra), extraBytes}};
    int first = m_buffer.empty() ? 1 : 0;
    const int count = extraBytes != 0 ? 2 : 1;
    uint64_t at = m_bufferStart;
    ReserveUpTo(at + m_buffer.size() + extraBytes);
    while (first < count) {
        const ssize_t done = ::pwritev(m_file, pieces + first, count - first, off_t(at));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            m_error = done < 0 ? errno : EIO;
            return false;
        }
        at += uint64_t(done);
        size_t left = size_t(done);
        while (first < count && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (first < count) {
            pieces[first].iov_base = static_cast<uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    m_bufferStart = at;
    m_buffer.clear();
    return true;
}

void CAviOutput::ReserveUpTo(uint64_t end)
{
#ifdef __linux__
    // Writing into blocks the file already has is ~15% faster on ext4 than
    // having the file system find room page by page. Blocks past the end
    // are given back at Close. Where this can't be done (not supported, the
    // disk nearly full), writing goes on as it would have.
    if (!m_reserving || end <= m_reserved)
        return;
    const uint64_t to = std::max(end, m_reserved + kReserveBytes);
    if (::fallocate(m_file, FALLOC_FL_KEEP_SIZE, off_t(m_reserved), off_t(to - m_reserved)) != 0) {
        m_reserving = false;
        return;
    }
    m_reserved = to;
#else
    (void)end;
#endif
}

bool CAviOutput::WriteAt(uint64_t offset, const void* data, size_t bytes)
{
    if (m_error != 0)
        return false;
    const auto* from = static_cast<const uint8_t*>(data);
    // The part that lies in the gathered bytes is patched there.
    const uint64_t end = offset + bytes;
    if (end > m_bufferStart && offset < Position()) {
        const uint64_t start = std::max(offset, m_bufferStart);
        const uint64_t stop = std::min(end, Position());
        std::memcpy(m_buffer.data() + (start - m_bufferStart), from + (start - offset), size_t(stop - start));
    }
    // The part before them is in the file already.
    size_t fileBytes = offset < m_bufferStart ? size_t(std::min(end, m_bufferStart) - offset) : 0;
    while (fileBytes > 0) {
        const ssize_t done = ::pwrite(m_file, from, fileBytes, off_t(offset));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            m_error = done < 0 ? errno : EIO;
            return false;
        }
        from += done;
        offset += uint64_t(done);
        fileBytes -= size_t(done);
    }
    return true;
}

bool CAviOutput::Close()
{
    const bool flushed = m_buffer.empty() ? m_error == 0 : Flush(nullptr, 0);
    bool closed = true;
    struct stat info
    { };
    if (m_file >= 0 && m_reserved != 0 && ::fstat(m_file, &info) == 0 && uint64_t(info.st_size) < m_reserved) {
        // Truncating at its own size gives back the blocks reserved past the
        // end; should that fail, the file is still whole.
        if (::ftruncate(m_file, info.st_size) != 0) { }
    }
    if (m_file >= 0) {
        closed = ::close(m_file) == 0;
        if (!closed && m_error == 0)
            m_error = errno != 0 ? errno : EIO;
        m_file = -1;
    }
    return flushed && closed && m_error == 0;
}
