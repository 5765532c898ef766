/*
 * Opens, checks, reads and writes the tool's files, and turns failures into sentences for the
 * user. Checking and reading an input share one non-blocking open that accepts only regular files;
 * reading adds a size limit. Outputs are compared with the inputs by what the names lead to, not
 * by their spelling. WriteOutputFile does not repeat those checks, so CheckOutputPath or
 * CheckNotAnInput has to run before it.
 */
#include "tool/files.h"

#include <cerrno>
#include <new>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/output_file.h"

namespace {

std::string Quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

// Opens without blocking (a FIFO with no writer would hang a plain open)
// and keeps the descriptor only for a regular file.
int OpenRegular(const std::string& path, struct stat& info, std::string& reason)
{
    // O_NONBLOCK makes no difference to later reads of a regular file, so the descriptor can be
    // read as usual.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        reason = SystemReason(errno);
        return -1;
    }
    // The test is made on the open descriptor, not on the path, so it holds for the very file that
    // is read even if the name is replaced meanwhile.
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Callers pass a zeroed `info`: if fstat fails, the mode is 0 and the last text is chosen.
        reason = S_ISDIR(info.st_mode) ? SystemReason(EISDIR)
               : S_ISFIFO(info.st_mode) ? "It is a FIFO (a pipe), not a regular file"
                                        : "It is not a regular file";
        ::close(file);
        return -1;
    }
    // The caller now owns the descriptor and has to close it.
    return file;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within one device, so both must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void EndOnSignal(int signal)
{
    // _exit runs no destructors or exit handlers, so unfinished outputs have to be removed here
    // first. SIGINT (2) ends the tool with status 130.
    RemovePendingOutputFiles();
    ::_exit(128 + signal);
}

} // namespace

void RemoveOutputsOnSignals()
{
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

std::string WithReason(const std::string& message, const std::string& reason)
{
    if (reason.empty())
        return message;
    // "Failed." and "Disk full" give "Failed. Disk full."; "Failed" and "Disk full." give "Failed:
    // Disk full.".
    const bool whole = reason.back() == '.' || reason.back() == '!' || reason.back() == '?';
    return message + (!message.empty() && message.back() == '.' ? " " : ": ") + reason + (whole ? "" : ".");
}

bool CheckInputFile(const std::string& path, std::string& reason)
{
    struct stat info {};
    const int file = OpenRegular(path, info, reason);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    struct stat info {};
    std::string reason;
    const int file = OpenRegular(path, info, reason);
    // No input of ours comes near this; a larger (or sparse) file is refused
    // before its size is allocated.
    constexpr uint64_t kMaxInputBytes = uint64_t(1) << 32;
    // `info` describes a file only when the open succeeded, hence the order of the two tests.
    // Exactly 4 GiB still passes.
    if (file >= 0 && uint64_t(info.st_size) > kMaxInputBytes) {
        reason = "It is larger than 4 GiB";
        ::close(file);
    } else if (file >= 0) {
        try {
            bytes.resize(size_t(info.st_size));
        } catch (const std::bad_alloc&) {
            reason = SystemReason(ENOMEM);
        }
        size_t done = 0;
        // One read may return less than was asked for, so the loop goes on until the size seen by
        // fstat is filled. Bytes appended after that are not read.
        while (done < bytes.size()) {
            const ssize_t got = ::read(file, bytes.data() + done, bytes.size() - done);
            // A signal interrupted the call before any data came; this is not a failure.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                reason = SystemReason(errno);
            // 0 is the end of the file and sets no reason, so a shortened file still counts as
            // read.
            if (got <= 0)
                break;
            done += size_t(got);
        }
        bytes.resize(done);  // a file cut short meanwhile is what it now holds
        ::close(file);
    }
    // Only `reason` tells failure from success here, so each failing branch above has to set it,
    // without a final full stop.
    if (!reason.empty()) {
        error = "Could not read " + Quoted(path) + ": " + reason + ".";
        return false;
    }
    return true;
}

bool CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs, std::string& error,
                     const std::string& failure)
{
    struct stat written {};
    // stat follows symbolic links, so a link to an input is recognised; for "-" the file that
    // standard output is redirected to is compared.
    const bool exists = output == kStandardOutputName ? ::fstat(STDOUT_FILENO, &written) == 0
                                                      : ::stat(output.c_str(), &written) == 0;
    if (!exists)
        return true;
    for (const std::string& input : inputs) {
        struct stat read {};
        // An input that can't be examined is passed over here; reading it reports the trouble.
        if (::stat(input.c_str(), &read) == 0 && SameFile(read, written)) {
            const std::string what = output == kStandardOutputName ? "standard output" : Quoted(output);
            error = (failure.empty() ? "Refusing to write " + what : failure) + ": it is the input " + Quoted(input)
                    + " itself; choose another name for the output.";
            return false;
        }
    }
    return true;
}

bool CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs, bool allowStandardOutput,
                     std::string& error, const std::string& note, const std::string& failure)
{
    const std::string start = !failure.empty() ? failure : "Could not write " + Quoted(output);
    const std::string end = note.empty() ? "" : " " + note;
    if (output == kStandardOutputName && !allowStandardOutput) {
        error = WithReason(start, "Standard output (\"-\") cannot take it") + end;
        return false;
    }
    if (output != kStandardOutputName) {
        OutputTarget target;
        std::string reason;
        if (!ResolveOutputTarget(output, target, reason)) {
            struct stat named {};
            // The note is added only when the name leads to something that exists and is not a
            // regular file; for a missing directory, say, it would not explain the refusal.
            const bool notRegular = ::stat(output.c_str(), &named) == 0 && !S_ISREG(named.st_mode);
            error = WithReason(start, reason) + (notRegular ? end : "");
            return false;
        }
    }
    return CheckNotAnInput(output, inputs, error, failure);
}

bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    std::string reason;
    if (path == kStandardOutputName) {
        if (WriteAll(STDOUT_FILENO, bytes.data(), bytes.size(), reason))
            return true;
        error = "Could not write to standard output: " + reason + ".";
        return false;
    }
    COutputFile out;
    // The first step that fails stops the chain and leaves its reason; Commit is reached only
    // after the whole of `bytes` was written.
    if (out.Begin(path, reason) && out.Write(bytes.data(), bytes.size(), reason) && out.Commit(reason))
        return true;
    error = "Could not write " + Quoted(path) + ": " + reason + ".";
    return false;
}
