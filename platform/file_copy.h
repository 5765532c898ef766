#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

#include "platform/fast_paths.h"
#include "platform/file_pieces.h"

// Gives back the memory of a file's copy: huge pages of our own of `Bytes`
// bytes, or (Bytes 0) memory from calloc.
struct CFileCopyRelease
{
    size_t Bytes = 0;
    void operator()(uint8_t* data) const;
};

// A private copy of a whole file (nothing is mapped), held in memory of our
// own from Open until Close. The bytes are read once, at Open: whatever
// another program does to the file afterwards (truncating, rewriting,
// replacing it) changes nothing here. An empty file holds nothing to read:
// Open fails for it. To its users the copy is read-only; only an owner that
// holds a CEditableFileCopy edits it, through IFileCopyEditor.
class CFileCopy
{
public:
    CFileCopy() = default;
    CFileCopy(const CFileCopy&) = delete;
    CFileCopy& operator=(const CFileCopy&) = delete;
    virtual ~CFileCopy();

    // With the fast paths, a file of more than two pieces is read by
    // several threads at once, each a piece at a time; they have all ended
    // when Open returns. (The fuzzing build sets small pieces, so that its
    // small inputs are read in many.)
#ifndef QUENLO_FILE_PIECE_BYTES
#define QUENLO_FILE_PIECE_BYTES (4u << 20)
#endif
    static constexpr uint32_t kPieceBytes = QUENLO_FILE_PIECE_BYTES;

    // Closes first; true when `path` is a regular file and all of it was
    // read. A file that got shorter while being read holds the bytes up to
    // the first place where a read found its end. On failure errno tells why.
    // `pieces`, when given, is told of each piece read of a large file read
    // in pieces.
    bool Open(const char* path, IFilePieces* pieces = nullptr);
    // Puts the bytes of a stream in place: `into` has room for `size`
    // bytes; `filled` tells how many it holds (fewer when the stream ended
    // first). False when they could not be had.
    using Fill = std::function<bool(uint8_t* into, uint32_t size, uint32_t& filled)>;
    // Closes first, then holds a copy of `size` bytes that come from
    // elsewhere (a stream), put straight into the copy by `fill`: no file
    // stands behind them, so IsSameFile is false. False when empty (errno
    // ENODATA), when the memory can't be had (ENOMEM) or when `fill` fails.
    bool OpenFilled(uint32_t size, const Fill& fill);
    void Close();

    // The file's bytes (null when none), valid until Close.
    const uint8_t* Data() const { return m_data.get(); }
    // Size in bytes: the low 32 bits of the file's size.
    uint32_t Size() const { return m_size; }
    // True when `path` names the open file itself (same device and inode,
    // however it is reached: another name, a link).
    bool IsSameFile(const char* path) const;

protected:
    // One read of up to `bytes` at `at` (pread's contract); tests stand in
    // files that change while read. Called from several threads at once.
    virtual ssize_t ReadAt(int file, uint8_t* into, size_t bytes, uint32_t at);

    // The editing, for CEditableFileCopy (see IFileCopyEditor).
    uint8_t* MutableData() { return m_data.get(); }
    void GiveBack(uint32_t from, uint32_t to);
    void Reuse(uint32_t from, uint32_t to);

private:
    // Memory for `size` bytes (see the .cpp for why large copies are laid
    // out differently), or false.
    bool Allocate(uint32_t size);
    // Reads bytes [from, to) of the file into the copy; the end reached
    // (short where the file ended), or false with errno set.
    bool ReadPiece(int file, uint32_t from, uint32_t to, uint32_t& end);
    // Reads bytes [0, size): the end of the bytes read whole from the
    // start, or false with errno set.
    bool Read(int file, uint32_t size, IFilePieces* pieces, uint32_t& end);
#if QUENLO_FAST_PATHS
    // Read's fast path, as pieces on several threads (file_pieces.cpp).
    bool ReadPieces(int file, uint32_t size, IFilePieces* pieces, uint32_t& end);
#endif

    std::unique_ptr<uint8_t[], CFileCopyRelease> m_data;
    uint32_t m_size = 0;
    bool m_open = false;
    dev_t m_device = 0;  // identity of the file read, for IsSameFile
    ino_t m_inode = 0;
};

// Editing a file's copy in place, for the copy's owner alone: the .vid
// reader, whose block store compacts the copy as the movie takes the sound
// out.
class IFileCopyEditor
{
public:
    // The copy's bytes, to rearrange in place.
    virtual uint8_t* MutableData() = 0;
    // Gives the whole pages inside bytes [from, to) of the copy back to the
    // system: the copy then touches less memory. Their bytes are gone and must
    // never be read again (under AddressSanitizer reading them is reported);
    // writing there is allowed after Reuse.
    virtual void GiveBack(uint32_t from, uint32_t to) = 0;
    // Makes bytes [from, to) usable again after GiveBack (they read as zero
    // until written).
    virtual void Reuse(uint32_t from, uint32_t to) = 0;
    virtual uint32_t Size() const = 0;

protected:
    ~IFileCopyEditor() = default;
};

// A file's copy that its owner may edit: held privately, and lent as an
// IFileCopyEditor to what edits it for the owner.
class CEditableFileCopy final : public CFileCopy, public IFileCopyEditor
{
public:
    uint8_t* MutableData() override { return CFileCopy::MutableData(); }
    void GiveBack(uint32_t from, uint32_t to) override { CFileCopy::GiveBack(from, to); }
    void Reuse(uint32_t from, uint32_t to) override { CFileCopy::Reuse(from, to); }
    uint32_t Size() const override { return CFileCopy::Size(); }
};
