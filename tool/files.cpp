/*
 * Vets a command's output name before the work starts and writes the finished bytes at the end.
 * CheckOutputPath resolves the name, then leaves the comparison with the inputs to
 * CheckNotAnInput; WriteOutputFile later sends the bytes to standard output or through a
 * COutputFile. These three return false on failure with a complete message in `error`. Separately,
 * a signal handler removes pending outputs when the tool is interrupted.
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

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// _exit ends the process without running exit handlers, static destructors or stdio flushing,
// which must not run inside a signal handler. SIGINT, number 2, gives status 130.
void EndOnSignal(int signal)
{
    RemovePendingOutputFiles();
    ::_exit(128 + signal);
}

}  // namespace

void RemoveOutputsOnSignals()
{
    struct sigaction action
    { };
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

std::string WithReason(const std::string& message, const std::string& reason)
{
    if (reason.empty())
        return message;
    const bool whole = reason.back() == '.' || reason.back() == '!' || reason.back() == '?';
    return message + (!message.empty() && message.back() == '.' ? " " : ": ") + reason + (whole ? "" : ".");
}

bool CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs, std::string& error,
                     const std::string& failure)
{
    struct stat written
    { };
    // Standard output is examined through its descriptor, so a shell redirection onto an input is
    // noticed too. stat follows symbolic links, so a link to an input matches as well.
    const bool exists =
        output == kStandardOutputName ? ::fstat(STDOUT_FILENO, &written) == 0 : ::stat(output.c_str(), &written) == 0;
    // A name that cannot be examined, such as one not yet in use, counts as no clash.
    if (!exists)
        return true;
    for (const std::string& input : inputs) {
        struct stat read
        { };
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
            struct stat named
            { };
            // The note explains the need for a regular file, so it is added only when the name
            // exists as something else, such as a directory, and not when, say, a parent directory
            // is missing.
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
    // The chain stops at the first failure, so `reason` comes from that step and Commit runs only
    // after a complete Write.
    if (out.Begin(path, reason) && out.Write(bytes.data(), bytes.size(), reason) && out.Commit(reason))
        return true;
    error = "Could not write " + Quoted(path) + ": " + reason + ".";
    return false;
}
