#pragma once
// The fuzz input as one in-memory file, reopened by path, so that the code
// that reads files (the reader's, a file source's) runs on it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

struct InputFile
{
    InputFile()
    {
        Fd = ::memfd_create("fuzz.vid", 0);
        Path = "/proc/self/fd/" + std::to_string(Fd);
    }
    bool Put(const uint8_t* data, size_t size)
    {
        return ::ftruncate(Fd, 0) == 0 && (size == 0 || ::pwrite(Fd, data, size, 0) == ssize_t(size));
    }
    int Fd;
    std::string Path;
};
