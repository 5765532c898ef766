#pragma once
// Runs quenlo-tool as a script would, capturing its exit code and output.
#include <sys/wait.h>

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
};

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `arguments` go to the shell as they are: quote paths with Quoted. The
// shell runs `before` first (limits, traps) in the same process.
inline ToolRun RunTool(const std::string& arguments, const std::string& before = {})
{
    TempFile out({}, "out.txt"), err({}, "err.txt");
    const std::string command = before + std::string(QUENLO_TOOL_PATH) + " " + arguments + " >" + out.Path() + " 2>" + err.Path();
    const int status = std::system(command.c_str());
    ToolRun run;
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = Slurp(out.Path());
    run.Err = Slurp(err.Path());
    return run;
}

inline std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}
