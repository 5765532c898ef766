/*
 * Turns a path or standard input into bytes in memory. Paths go through OpenRegular, whose
 * descriptor the caller must close, and then through ReadStart, which is given a count taken from
 * the fstat size. Standard input can be consumed only once, so ReadStandardInput keeps its bytes
 * or its failure in statics, and both ReadInputFile (for "-") and StandardInputAsFile draw on
 * that. CheckInputFile and ReadFileStart treat "-" as an ordinary path. A `reason` holds the bare
 * cause, an `error` a whole sentence.
 */
#include "platform/input_file.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_file.h"

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// Opens without blocking (a FIFO with no writer would hang a plain open)
// and keeps the descriptor only for a regular file.
int OpenRegular(const std::string& path, struct stat& info, std::string& reason)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        reason = SystemReason(errno);
        return -1;
    }
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = S_ISDIR(info.st_mode) ? SystemReason(EISDIR)
            : S_ISFIFO(info.st_mode)   ? "It is a FIFO (a pipe), not a regular file"
                                       : "It is not a regular file";
        ::close(file);
        return -1;
    }
    return file;
}

}  // namespace

bool CheckInputFile(const std::string& path, std::string& reason)
{
    struct stat info
    { };
    const int file = OpenRegular(path, info, reason);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

bool ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error)
{
    static std::vector<uint8_t> read;
    static std::string failed;
    static bool done = false;
    if (!done) {
        // Set before the first read, so a failed attempt isn't repeated: the stream has already
        // lost the bytes taken from it.
        done = true;
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed = "Could not read standard input: " + SystemReason(errno) + ".";
            // Ends the loop both at the end of input (0) and after an error (-1); `failed` tells
            // the two apart.
            if (got <= 0)
                break;
            try {
                read.insert(read.end(), buffer, buffer + got);
            } catch (const std::bad_alloc&) {
                failed = "Could not read standard input: " + SystemReason(ENOMEM) + ".";
                break;
            }
        }
    }
    // A failure is kept for later calls too, and the part read before it is never handed out.
    if (!failed.empty()) {
        error = failed;
        return false;
    }
    bytes = read;
    return true;
}

bool StandardInputAsFile(std::string& path, std::string& error)
{
    static std::string copy;
    // Filled only once the copy is complete, so a call after a failed copy tries again.
    if (!copy.empty()) {
        path = copy;
        return true;
    }
    std::vector<uint8_t> bytes;
    if (!ReadStandardInput(bytes, error))
        return false;
    const int file = ::memfd_create("quenlo-standard-input", MFD_CLOEXEC);
    std::string reason;
    if (file < 0 || !WriteAll(file, bytes.data(), bytes.size(), reason)) {
        error = "Could not keep standard input: " + (file < 0 ? SystemReason(errno) : reason) + ".";
        if (file >= 0)
            ::close(file);
        return false;
    }
    // The descriptor stays open on purpose, since this name works only while it is. Writing left
    // its offset at the end, but opening the name gives a new descriptor that starts at byte 0.
    copy = "/proc/self/fd/" + std::to_string(file);
    path = copy;
    return true;
}

namespace {

// Reads up to `count` bytes from the start of `file` into `bytes` (fewer
// when it ends first); false with the system's reason.
bool ReadStart(int file, size_t count, std::vector<uint8_t>& bytes, std::string& reason)
{
    try {
        bytes.resize(count);
    } catch (const std::bad_alloc&) {
        reason = SystemReason(ENOMEM);
        return false;
    }
    // One read may return less than asked: with 100 bytes wanted and 60 returned, the next asks
    // for 40 at offset 60. If that gives 0, the file has ended and `bytes` shrinks to 60.
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            reason = SystemReason(errno);
        if (got <= 0)
            break;
        done += size_t(got);
    }
    bytes.resize(done);  // a file cut short meanwhile is what it now holds
    return reason.empty();
}

}  // namespace

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    if (path == kStandardInputName)
        return ReadStandardInput(bytes, error);
    struct stat info
    { };
    std::string reason;
    const int file = OpenRegular(path, info, reason);
    // No input of ours comes near this; a larger (or sparse) file is refused
    // before its size is allocated.
    constexpr uint64_t kMaxInputBytes = uint64_t(1) << 32;
    // A file of exactly 4294967296 bytes still passes; one byte more is refused.
    if (file >= 0 && uint64_t(info.st_size) > kMaxInputBytes) {
        reason = "It is larger than 4 GiB";
        ::close(file);
    } else if (file >= 0) {
        // The result can be ignored because `reason` starts empty here and is filled by each
        // failure, which the test below relies on.
        ReadStart(file, size_t(info.st_size), bytes, reason);
        ::close(file);
    }
    if (!reason.empty()) {
        error = "Could not read " + Quoted(path) + ": " + reason + ".";
        return false;
    }
    return true;
}

bool ReadFileStart(const std::string& path, size_t most, std::vector<uint8_t>& bytes, std::string& reason)
{
    struct stat info
    { };
    const int file = OpenRegular(path, info, reason);
    if (file < 0)
        return false;
    // Compared in 64 bits before narrowing to size_t. With `most` 4096, a 10-byte file asks for 10
    // bytes and a 1 MB file for 4096.
    const bool read = ReadStart(file, size_t(std::min<uint64_t>(uint64_t(info.st_size), most)), bytes, reason);
    ::close(file);
    return read;
}
