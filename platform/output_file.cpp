#include "platform/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Temporary files that a signal handler may have to remove: fixed storage,
// since a handler may not allocate. A slot's path is complete before its
// flag is set, and the flag is cleared before the slot is reused.
constexpr int kPendingSlots = 8;
struct PendingSlot
{
    std::atomic<bool> Used {false};
    std::atomic<bool> Armed {false};
    char Path[PATH_MAX] = "";
};
PendingSlot g_pending[kPendingSlots];

int ArmPending(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        bool expected = false;
        if (g_pending[i].Used.compare_exchange_strong(expected, true)) {
            std::memcpy(g_pending[i].Path, path.c_str(), path.size() + 1);
            g_pending[i].Armed.store(true);
            return i;
        }
    }
    return -1;
}

void DisarmPending(int slot)
{
    if (slot < 0)
        return;
    g_pending[slot].Armed.store(false);
    g_pending[slot].Used.store(false);
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string KindReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return SystemReason(EISDIR);
    if (S_ISFIFO(mode))
        return "It is a FIFO (a pipe), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "It is a device, not a regular file";
    if (S_ISSOCK(mode))
        return "It is a socket, not a regular file";
    return "It is not a regular file";
}

// A reference to the file about to be replaced, or -1. Its blocks are freed
// when the last reference goes, which for a file of some size takes long
// (about 10 ms for 14 MB on ext4): held across the rename, that happens in
// ReleaseReplaced instead of in the rename. O_PATH opens nothing: a device
// or FIFO put there meanwhile is not touched.
int HoldReplaced(const OutputTarget& target)
{
#ifdef O_PATH
    if (target.Exists)
        return ::open(target.Path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
#else
    (void)target;
#endif
    return -1;
}

// Lets go of a held file on a thread of its own, so that its freeing never
// holds up the caller (the player's window among them).
void ReleaseReplaced(int held)
{
    if (held < 0)
        return;
    try {
        std::thread([held] { ::close(held); }).detach();
    } catch (const std::exception&) {  // no thread to be had: free it here
        ::close(held);
    }
}

// ".NAME.NNNNNN.part": the hidden temporary's name for the target NAME.
// A long NAME is cut, at the start of a character, so that the whole stays
// within the longest name a folder takes.
constexpr size_t kPartDigits = 6;
constexpr const char* kPartEnd = ".part";

std::string PartStem(const std::string& name)
{
    const size_t room = NAME_MAX - (2 + kPartDigits + std::strlen(kPartEnd));
    size_t length = std::min(name.size(), room);
    while (length > 0 && length < name.size() && (uint8_t(name[length]) & 0xC0) == 0x80)
        --length;  // not inside a UTF-8 character
    return "." + name.substr(0, length) + ".";
}

bool IsPartOf(const char* entry, const std::string& stem)
{
    const size_t length = std::strlen(entry);
    const size_t end = std::strlen(kPartEnd);
    if (length != stem.size() + kPartDigits + end || stem.compare(0, stem.size(), entry, stem.size()) != 0
        || std::strcmp(entry + length - end, kPartEnd) != 0)
        return false;
    for (size_t i = stem.size(); i < stem.size() + kPartDigits; ++i) {
        if (entry[i] < '0' || entry[i] > '9')
            return false;
    }
    return true;
}

// A part is locked by its writer for as long as the writer lives: one that
// can be locked was left by an export that was killed, and goes.
void RemoveStaleParts(const std::string& folder, const std::string& stem)
{
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr)
        return;
    const int at = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        if (!IsPartOf(entry->d_name, stem))
            continue;
        const int part = ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (part < 0)
            continue;
        struct stat locked
        {
        }, named {};
        if (::fstat(part, &locked) == 0 && S_ISREG(locked.st_mode) && ::flock(part, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == locked.st_ino
            && named.st_dev == locked.st_dev)
            ::unlinkat(at, entry->d_name, 0);
        ::close(part);
    }
    ::closedir(directory);
}

// Locks the part just made. Another export's RemoveStaleParts may have
// taken it for stale between its making and the lock: then it is gone from
// its name, and false says to make another.
bool LockPart(int descriptor, const std::string& path)
{
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return errno != EWOULDBLOCK;  // a file system without locks: nobody removes it either
    struct stat made
    {
    }, named {};
    return ::fstat(descriptor, &made) == 0 && ::lstat(path.c_str(), &named) == 0 && made.st_ino == named.st_ino
        && made.st_dev == named.st_dev;
}

// Writes the folder's entries out, so that a rename just made survives a crash.
void SyncFolder(const std::string& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

std::string SystemReason(int error) { return std::strerror(error); }

bool ResolveOutputTarget(const std::string& path, OutputTarget& target, std::string& reason)
{
    target = {};
    if (path.empty()) {
        reason = SystemReason(ENOENT);
        return false;
    }
    struct stat info
    { };
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) {
            reason = KindReason(info.st_mode);
            return false;
        }
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) == nullptr) {
            reason = SystemReason(errno);
            return false;
        }
        target.Path = resolved;
        target.Exists = true;
        target.Info = info;
        return true;
    }
    if (errno != ENOENT) {
        reason = SystemReason(errno);
        return false;
    }
    // A name not taken yet, or a link to one: follow the links by hand
    // (realpath wants the end to exist); the folder must exist.
    std::string at = path;
    for (int hops = 0;; ++hops) {
        struct stat link
        { };
        if (::lstat(at.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
            break;
        if (hops == 40) {
            reason = SystemReason(ELOOP);
            return false;
        }
        char next[PATH_MAX];
        const ssize_t length = ::readlink(at.c_str(), next, sizeof next - 1);
        if (length < 0) {
            reason = SystemReason(errno);
            return false;
        }
        next[length] = 0;
        at = next[0] == '/' ? std::string(next) : FolderOf(at) + "/" + next;
    }
    struct stat folder
    { };
    if (::stat(FolderOf(at).c_str(), &folder) != 0) {
        reason = SystemReason(errno);
        return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
        reason = SystemReason(ENOTDIR);
        return false;
    }
    target.Path = at;
    return true;
}

COutputFile::~COutputFile() { Abandon(); }

bool COutputFile::Begin(const std::string& path, std::string& reason)
{
    Abandon();
    if (!ResolveOutputTarget(path, m_target, reason))
        return false;
    // Hidden, beside the target: the rename stays within one file system, and
    // what a crash leaves behind does not show among the user's files.
    const std::string folder = FolderOf(m_target.Path);
    const std::string stem = PartStem(NameOf(m_target.Path));
    RemoveStaleParts(folder, stem);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && m_descriptor < 0; ++attempt) {
        char digits[kPartDigits + 1];
        std::snprintf(digits, sizeof digits, "%06u", unsigned(random() % 1000000));
        const std::string candidate = folder + "/" + stem + digits + kPartEnd;
        m_descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_descriptor >= 0 && !LockPart(m_descriptor, candidate)) {
            ::close(m_descriptor);
            m_descriptor = -1;
        } else if (m_descriptor >= 0) {
            m_temporary = candidate;
            m_slot = ArmPending(candidate);
        } else if (errno != EEXIST) {
            reason = SystemReason(errno);
            return false;
        }
    }
    if (m_descriptor < 0) {
        reason = SystemReason(EEXIST);
        return false;
    }
    if (m_target.Exists) {
        // The replacement keeps what the user set on the file it replaces;
        // owner and group can only be kept by a privileged user.
        if (::fchown(m_descriptor, m_target.Info.st_uid, m_target.Info.st_gid) != 0) { }
        if (::fchmod(m_descriptor, m_target.Info.st_mode & 07777) != 0) {
            reason = SystemReason(errno);
            Abandon();
            return false;
        }
    }
    return true;
}

bool COutputFile::Write(const void* bytes, size_t size, std::string& reason)
{
    return WriteAll(m_descriptor, bytes, size, reason);
}

bool WriteAll(int descriptor, const void* bytes, size_t size, std::string& reason)
{
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (size > 0) {
        const ssize_t done = ::write(descriptor, from, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            reason = SystemReason(done < 0 ? errno : EIO);
            return false;
        }
        from += done;
        size -= size_t(done);
    }
    return true;
}

bool COutputFile::Commit(std::string& reason)
{
    if (m_temporary.empty()) {
        reason = SystemReason(EBADF);
        return false;
    }
    // On disk before it takes the target's name: a crash must never leave an
    // empty file there.
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    int failure = ::fsync(descriptor) != 0 && errno != EINVAL ? errno : 0;
    if (::close(descriptor) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        reason = SystemReason(failure);
        Abandon();
        return false;
    }
    const int replaced = HoldReplaced(m_target);
    const bool renamed = ::rename(m_temporary.c_str(), m_target.Path.c_str()) == 0;
    const int error = errno;
    ReleaseReplaced(replaced);
    if (!renamed) {
        reason = SystemReason(error);
        Abandon();
        return false;
    }
    SyncFolder(FolderOf(m_target.Path));
    DisarmPending(m_slot);
    m_slot = -1;
    m_temporary.clear();
    return true;
}

bool COutputFile::FreeBytes(uint64_t& bytes) const
{
    struct statvfs info
    { };
    if (m_descriptor < 0 || ::fstatvfs(m_descriptor, &info) != 0)
        return false;
    bytes = uint64_t(info.f_bavail) * info.f_frsize;
    return true;
}

void COutputFile::Abandon()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
    DisarmPending(m_slot);
    m_slot = -1;
}

void RemovePendingOutputFiles()
{
    for (PendingSlot& slot : g_pending) {
        if (slot.Armed.exchange(false))
            ::unlink(slot.Path);
    }
}
