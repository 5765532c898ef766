#pragma once
// Shared pieces of quenlo-tool's commands. Exit codes: 0 done, 1 usage
// error, 2 the file could not be loaded or the work failed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vid/movie.h"

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;

using ToolArgs = std::vector<std::string>;  // the arguments after the command name

// Each command: parse its arguments, do the work, return the exit code.
int RunInfo(const ToolArgs& args);
int RunSnapshot(const ToolArgs& args);
int RunAudio(const ToolArgs& args);
int RunEncode(const ToolArgs& args);
int RunExport(const ToolArgs& args);
int RunCodecs(const ToolArgs& args);

// Prints "quenlo-tool: message" on standard error and returns kExitUsage.
int UsageError(std::string_view message);
// Prints the message on standard error and returns kExitFailed.
int Failure(std::string_view message);

// Loads `path` as the player does: the name test, then the movie's Load.
// On failure prints the player's message and returns false.
bool LoadMovieForTool(CVidMovie& movie, const std::string& path);

// Writes the bytes to `path` through a temporary file beside it, renamed into
// place only when complete, so no partial output is ever left behind.
bool WriteFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Reads all of `path`; on failure false, and `error` names the file.
bool ReadFileWhole(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Parses an unsigned decimal number that must fit `max`; false otherwise.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& value);

// Appends little-endian numbers to a byte buffer.
void PutU16(std::vector<uint8_t>& out, uint16_t value);
void PutU32(std::vector<uint8_t>& out, uint32_t value);
