#pragma once
// Runs quenlo-tool as a script would, capturing its exit code and output.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/vid_bytes.h"

struct ToolRun
{
    int Exit = -1;
    std::string Out;
    std::string Err;
    long PeakKilobytes = -1;  // the most memory the run held at once, when asked
};

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Put before a command in a shell line: a run that stalls is stopped and
// ends in 124, so the test fails instead of holding the suite for good.
// Far beyond what the runs take even on a busy machine; no timing is checked.
inline const std::string kStallGuard = "timeout 120 ";

// Runs `command` with /bin/sh under GNU time, which gives the most memory
// it held at once, in KB; returns its wait status (-1 when it could not
// start). getrusage can't tell that from here: a child's figure starts from
// the test process's own (it begins as its copy), and RUSAGE_CHILDREN holds
// the most of every child the test process ever had.
inline int RunShellMeasured(const std::string& command, long& peakKilobytes)
{
    peakKilobytes = -1;
    TempFile peak({}, "peak.txt");
    const char* const arguments[] = {"/usr/bin/time", "-f",   "%M", "-o", peak.CPath(), "/bin/sh", "-c",
                                     command.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, arguments[0], nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // The figure is the last line; a failing command's exit status comes before it.
    std::string said = Slurp(peak.Path());
    while (!said.empty() && said.back() == '\n')
        said.pop_back();
    said.erase(0, said.rfind('\n') + 1);
    if (!said.empty() && said.find_first_not_of("0123456789") == std::string::npos)
        peakKilobytes = std::stol(said);
    return status;
}

// `arguments` go to the shell as they are: quote paths with Quoted. The
// shell runs `before` first (limits, traps) in the same process. `measured`
// runs it under GNU time for PeakKilobytes.
inline ToolRun RunTool(const std::string& arguments, const std::string& before = {}, bool measured = false)
{
    TempFile out({}, "out.txt"), err({}, "err.txt");
    const std::string command =
        before + std::string(QUENLO_TOOL_PATH) + " " + arguments + " >" + out.Path() + " 2>" + err.Path();
    ToolRun run;
    const int status = measured ? RunShellMeasured(command, run.PeakKilobytes) : std::system(command.c_str());
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = Slurp(out.Path());
    run.Err = Slurp(err.Path());
    return run;
}

inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }
