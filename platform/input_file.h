#pragma once
// Input files of the tool and the encoder's readers: regular files only,
// anything else refused at once, and nothing read that could block.
#include <cstdint>
#include <string>
#include <vector>

// Opens `path` without blocking and checks that it is a regular file; false
// with the system's reason otherwise.
bool CheckInputFile(const std::string& path, std::string& reason);
// Reads all of the regular file `path` (or, for "-", standard input); on
// failure false, and `error` names the file and says why.
bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Reads the first `most` bytes of the regular file `path` (all of a shorter
// one); false with the system's reason (or why it is no regular file).
bool ReadFileStart(const std::string& path, size_t most, std::vector<uint8_t>& bytes, std::string& reason);

// "-" as an input, where a command allows it: standard input.
constexpr const char* kStandardInputName = "-";

// All of standard input, read once (later calls give the same bytes); on
// failure false, and `error` says why.
bool ReadStandardInput(std::vector<uint8_t>& bytes, std::string& error);
// Standard input as a file of its own, for what reads files by name: the
// path of an anonymous copy in memory, which lives as long as the process.
bool StandardInputAsFile(std::string& path, std::string& error);
