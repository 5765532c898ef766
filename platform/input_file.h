#pragma once
// Input files of the tool and the encoder's readers: regular files only,
// anything else refused at once, and nothing read that could block.
#include <cstdint>
#include <string>
#include <vector>

// Opens `path` without blocking and checks that it is a regular file; false
// with the system's reason otherwise.
bool CheckInputFile(const std::string& path, std::string& reason);
// Reads all of the regular file `path`; on failure false, and `error` names
// the file and says why.
bool ReadInputFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
