#pragma once
// Files written whole or not at all. The bytes go to a hidden temporary file
// in the target's folder, renamed over the target only once complete, so a
// failure, a signal or a crash never leaves a broken file at the target's
// name, and an existing target stays as it was until then. A symbolic link
// is written through (the link stays, its target gets the bytes), an
// existing target keeps its permissions, and anything but a regular file
// (a directory, a device, a FIFO, a socket) is refused. The temporary file,
// ".NAME.NNNNNN.part", is locked while it is written: Begin removes those of
// the same target that nobody holds (left by a process that was killed).
// Commit writes the file to disk before the rename and the folder after it.
#include <cstdint>
#include <string>

#include <sys/stat.h>

// Where bytes written to a path end up.
struct OutputTarget
{
    std::string Path;  // the path with every symbolic link followed
    bool Exists = false;
    struct stat Info
    { };  // the existing target's, when it exists
};

// Follows `path` through symbolic links. False, with the system's reason in
// `reason` (e.g. "Is a directory"), when it names anything but a regular
// file or a name not taken yet in an existing folder.
bool ResolveOutputTarget(const std::string& path, OutputTarget& target, std::string& reason);

// The system's text for an error number, e.g. "No space left on device".
std::string SystemReason(int error);

// Writes all of `bytes` to `descriptor`, going on after interruptions and
// short writes; false with the system's reason on failure.
bool WriteAll(int descriptor, const void* bytes, size_t size, std::string& reason);

class COutputFile
{
public:
    COutputFile() = default;
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    // Abandons a file that was begun and not committed.
    virtual ~COutputFile();

    // Resolves `path` and creates the temporary file, open for writing.
    // False, with the system's reason, when either fails.
    bool Begin(const std::string& path, std::string& reason);
    // Writes all of `bytes` to the temporary file.
    bool Write(const void* bytes, size_t size, std::string& reason);
    // Closes the temporary file (callers may also write it through its
    // path) and renames it over the target; on failure it is removed.
    bool Commit(std::string& reason);
    // Closes and removes the temporary file; the target is left as it was.
    void Abandon();

    // The bytes the temporary file's file system has free for this user;
    // false when it can't tell.
    bool FreeBytes(uint64_t& bytes) const;

    bool IsBegun() const { return !m_temporary.empty(); }
    const std::string& TemporaryPath() const { return m_temporary; }
    const std::string& TargetPath() const { return m_target.Path; }

private:
    OutputTarget m_target;
    std::string m_temporary;  // empty when none
    int m_descriptor = -1;
    int m_slot = -1;  // in the table RemovePendingOutputFiles empties
};

// Removes every temporary file begun and neither committed nor abandoned.
// Safe in a signal handler: it only calls unlink.
void RemovePendingOutputFiles();
