#pragma once
// quenlo-tool's files. Inputs must be regular files: anything else is
// refused at once, and nothing is read that could block. Outputs go through
// COutputFile (whole or not at all, through symbolic links, permissions
// kept); "-" names standard output where a command allows it; and no
// output may be one of the command's own inputs, under any name.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_file.h"

// "-" as an output: standard output.
constexpr const char* kStandardOutputName = "-";

// False, with a message that says so, when `output` is one of `inputs` (the
// same file by any path, link or hard link); "-" stands for standard output.
// `failure`, when given, starts the message in place of "Refusing to write OUT".
bool CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs, std::string& error,
                     const std::string& failure = {});
// Checks before any work that `output` can be written: what it names (see
// ResolveOutputTarget) and that it is none of `inputs`. "-" passes only with
// `allowStandardOutput`; `note` is added to a refusal of what it names (why
// the command needs a regular file), `failure` replaces the start of the
// message ("Could not write "OUT"", or "Refusing to write "OUT"" for an input).
bool CheckOutputPath(const std::string& output, const std::vector<std::string>& inputs, bool allowStandardOutput,
                     std::string& error, const std::string& note = {}, const std::string& failure = {});
// Writes the bytes to `path` whole, or straight to standard output for "-".
bool WriteOutputFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// On SIGINT, SIGTERM or SIGHUP the outputs under way are removed and the
// tool exits with 128 + the signal's number.
void RemoveOutputsOnSignals();

// The message with the system's reason added, "MESSAGE. REASON." or
// "MESSAGE: REASON." (no second full stop when the reason ends a sentence
// of its own); the message alone when there is no reason.
std::string WithReason(const std::string& message, const std::string& reason);
