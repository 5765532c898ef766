#pragma once
// Shared pieces of quenlo-tool's commands. Exit codes: 0 done, 1 usage
// error, 2 the file could not be loaded or the work failed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vid/movie.h"

namespace CLI {
class App;
}

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;

// What a command runs once its command line has been parsed; returns the exit code.
using ToolRunner = std::function<int()>;

// One command of quenlo-tool. Its cmd_*.cpp declares the command's arguments
// and options on `command` (a CLI11 parser of its own) in Define and returns
// the runner, which reads what the parser filled in. Adding a command is one
// such file and one line in main.cpp's table; adding an option is one line
// in its Define (and its entry in docs/quenlo-tool.1.scd).
struct ToolCommand
{
    const char* Name;
    const char* Synopsis;  // what follows "quenlo-tool " in the usage line; one line per form
    const char* Summary;  // one sentence for --help
    ToolRunner (*Define)(CLI::App& command);
};

extern const ToolCommand kInfoCommand;
extern const ToolCommand kSnapshotCommand;
extern const ToolCommand kAudioCommand;
extern const ToolCommand kEncodeCommand;
extern const ToolCommand kExportCommand;
extern const ToolCommand kCodecsCommand;
extern const ToolCommand kThumbnailCommand;

// The Define of a command without options: all its plain arguments go to `run`.
ToolRunner PlainArguments(CLI::App& command, int (*run)(const std::vector<std::string>& args));

// "usage: quenlo-tool SYNOPSIS", a line for each form of the command.
std::string UsageLine(const ToolCommand& command);
// Each form's line, after `indent`, ending in a newline.
std::string SynopsisLines(const ToolCommand& command, const std::string& indent);

// Prints "quenlo-tool: message" on standard error and returns kExitUsage.
int UsageError(std::string_view message);
// Prints the message on standard error and returns kExitFailed.
int Failure(std::string_view message);

// The system's reason for a load that failed because the file could not be
// opened (after the checks, that is for want of memory, mostly), else empty:
// ask straight after the load, which leaves the reason in errno.
std::string LoadFailureReason(const VidLoadResult& result);

// Loads `path` as the player does: the name test, then the movie's Load,
// for a regular file only. On failure false, with the player's message in
// `error` (and the system's reason when there is one).
// Skip leaves the name test out, for a movie known by its contents alone.
enum class VidNameTest
{
    Apply,
    Skip,
};
bool LoadMovieForTool(CVidMovie& movie, const std::string& path, std::string& error,
                      VidNameTest nameTest = VidNameTest::Apply);

// A kind of file a command writes, chosen by the extension of the output's
// name: ".png" and what it is, "an indexed PNG".
struct OutputKind
{
    const char* Extension;
    const char* What;
};
// The index in `kinds` of the one the extension of `output` names (in any
// case); the first for a name without an extension and for "-". -1 for any
// other extension, and `error` says what `command` can write.
int OutputKindOf(const char* command, const std::string& output, const std::vector<OutputKind>& kinds,
                 std::string& error);

// Parses an unsigned decimal number that must fit `max`; false otherwise.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value);

// Appends little-endian numbers to a byte buffer.
void PutU16(std::vector<uint8_t>& out, uint16_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);
