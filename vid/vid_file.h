#pragma once
// The .vid reader: reads the file into memory, tests the header and splits the bytes into
// typed blocks, kept in file order. Block objects and the bytes they point to
// stay valid until the next Reset or Load. This is the reference path: one
// read, one walk over the blocks, each block made on its own; with the fast
// paths (platform/fast_paths.h) the file is read and measured in pieces
// (vid/piece_scan.h) and the blocks live in a store (vid/block_store.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/fast_paths.h"
#include "platform/file_copy.h"
#include "vid/grow_array.h"
#include "vid/vid_blocks.h"
#if QUENLO_FAST_PATHS
#include "vid/block_store.h"
#endif

class CPieceScan;

enum class VidLoadStatus : uint32_t
{
    Ok = 0,
    OpenFailed = 1,
    BadHeader = 2,
    BadBlock = 3,
};

struct VidLoadResult
{
    VidLoadStatus Status = VidLoadStatus::Ok;
    uint32_t Offset = 0;  // file offset of the bad block's kind byte
    uint16_t BlockIndex = 0;  // blocks accepted before the bad block
};

constexpr uint32_t kVidHeaderSize = 15;

// How a load treats bytes that stop inside a block. A file on disk that does
// so is bad; a stream that was cut short keeps what arrived whole.
enum class VidEnding : uint8_t
{
    Whole,
    MayBeCutShort,
};

class CVidFile
{
public:
    CVidFile() = default;
    CVidFile(const CVidFile&) = delete;
    CVidFile& operator=(const CVidFile&) = delete;
    virtual ~CVidFile() { ClearBlocks(); }

    // Drops whatever was loaded, then opens, tests and scans the file. On any
    // status but Ok nothing stays loaded; on OpenFailed errno tells why.
    VidLoadResult Load(const char* path);
    // The same for bytes in memory (a stream), of which the reader keeps a
    // copy; empty bytes are OpenFailed. With MayBeCutShort a last block that
    // runs past the end is dropped, and the frame count is the frames that
    // arrived.
    VidLoadResult LoadBytes(const uint8_t* bytes, uint32_t size, VidEnding ending = VidEnding::Whole);
    // The same for `size` bytes of a stream that `fill` puts straight into
    // the reader's copy (see CFileCopy::OpenFilled): they are held once. On
    // OpenFailed errno tells why.
    VidLoadResult LoadFilled(uint32_t size, const CFileCopy::Fill& fill, VidEnding ending = VidEnding::Whole);
    void Reset();
    // Offset of the block that was cut short by the end of a stream, or 0.
    uint32_t CutShortAt() const { return m_cutShortAt; }
    bool IsLoaded() const { return m_loaded; }

    // Header fields while loaded, else 0, 320, 200 and 0.
    uint16_t FrameCount() const;
    uint16_t Width() const;
    uint16_t Height() const;
    uint16_t BaseDelay() const;
    // Bytes of the loaded file; 0 while none is loaded.
    uint32_t FileSize() const { return m_loaded ? m_file.Size() : 0; }

    // The blocks in file order. They, and what they point to, are valid until
    // the next Load or Reset; while the movie compacts the copy (Compact) a
    // block's Bytes may move: read them from the block, never keep them.
    const CGrowArray<CBlockRef>& Blocks() const { return m_blocks; }
    // Shrinks the copy while a walk over the blocks in file order (the
    // movie's assembly) takes the sound out: Compact(i) for each block in
    // turn, once the walk is done with its samples, then EndCompacting. With
    // the fast paths a sound chunk then keeps only its header, in the block
    // itself; other blocks' bytes move down over the samples already passed,
    // and the pages freed behind them are given back, so that the copy and
    // the track together stay about the file's size. Blocks keep their
    // contents and addresses; only where their Bytes lie changes. The
    // reference path keeps the copy as it is.
    void Compact([[maybe_unused]] uint32_t index)
    {
#if QUENLO_FAST_PATHS
        if (m_fast)
            m_store.Compact(m_file, m_blocks[index].Get());
#endif
    }
    void EndCompacting();
    // True while loaded when `path` names the loaded file itself.
    bool IsSameFile(const char* path) const { return m_file.IsSameFile(path); }

    // Makes a valid block at `bytes`, `remaining` bytes before the end of the
    // file (kind byte included), or returns an empty handle.
    static CBlockPtr MakeBlock(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height);
    // Makes the block at `bytes` in `place` and tests it (its Valid tells),
    // or null for an unknown kind; the caller destroys it. `known`, when not
    // 0, is the block's length as measured before (by a piece).
    static CVidBlock* MakeBlockIn(VidBlockPlace& place, const uint8_t* bytes, uint32_t remaining, uint16_t width,
                                  uint16_t height, uint32_t known = 0);
    // Code lengths of a frame's codes, reading only bytes below `available`;
    // a result above `available` means the last code runs past the file.
    static uint32_t MeasureDeltaCodes(uint16_t width, uint16_t startRow, uint16_t height, const uint8_t* codes,
                                      uint32_t available);
    static uint32_t MeasureRunCodes(uint16_t width, uint16_t startRow, uint16_t height, const uint8_t* codes,
                                    uint32_t available);
    static bool IsVidHeader(const uint8_t* bytes, uint32_t size);

private:
    VidLoadResult LoadLoaded(VidEnding ending, CPieceScan* pieces);
    VidLoadResult ScanAll(VidEnding ending, CPieceScan* pieces);
    // The walk over the blocks; `add` makes the valid block at an offset, or
    // an empty reference.
    template <typename Add> VidLoadResult ScanBlocks(VidEnding ending, Add&& add);
    // Empties m_blocks and destroys the blocks.
    void ClearBlocks();

    uint32_t m_cutShortAt = 0;
    const uint8_t* m_header = nullptr;  // header view, set once the size test passed
    uint32_t m_headerSize = 0;
    CEditableFileCopy m_file;
    // The owners of the blocks on the reference path.
    CGrowArray<CBlockPtr> m_owned;
#if QUENLO_FAST_PATHS
    // Whether this load took the fast paths; the blocks then live in
    // m_store instead.
    bool m_fast = false;
    CBlockStore m_store;
#endif
    CGrowArray<CBlockRef> m_blocks;
    bool m_loaded = false;
};
