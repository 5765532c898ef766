/*
 * Turns the bytes of a .vid file into a table of blocks. Load and LoadFilled first reset, then
 * bring the bytes into m_file; LoadLoaded tests the header and has ScanAll walk the blocks, each
 * starting where the one before it ends. ScanAll decides who owns the blocks, m_store's places or
 * m_owned's counted handles, while ScanBlocks does the walk and fills m_blocks, which only
 * borrows. Blocks point into m_file's bytes, so bytes, owners and table are dropped together.
 */
#include "vid/vid_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "vid/block_rules.h"

#if QUENLO_FAST_PATHS
#include "vid/piece_scan.h"
#endif

CBlockPtr::CBlockPtr(CVidBlock* block)
{
    if (block == nullptr)
        return;
    m_count = new (std::nothrow) uint32_t(1);
    if (m_count == nullptr) {
        delete block;
        return;
    }
    // Set only once the counter exists, so a handle holds both block and counter or neither.
    m_block = block;
}

CBlockPtr::CBlockPtr(const CBlockPtr& other) : m_block(other.m_block), m_count(other.m_count)
{
    if (m_count != nullptr)
        ++*m_count;
}

CBlockPtr& CBlockPtr::operator=(const CBlockPtr& other)
{
    if (this == &other)
        return *this;
    // If both handles share one block, other still counts it, so it survives this. Only
    // self-assignment would lose it, hence the test above.
    Release();
    m_block = other.m_block;
    m_count = other.m_count;
    if (m_count != nullptr)
        ++*m_count;
    return *this;
}

void CBlockPtr::Release()
{
    if (m_count != nullptr && --*m_count == 0) {
        delete m_count;
        delete m_block;
    }
    m_block = nullptr;
    m_count = nullptr;
}

// m_loaded is set after the walk succeeds, so until then these four give 0 frames, 320 by 200 and
// delay 0, and the walk must read the header bytes itself.
uint16_t CVidFile::FrameCount() const { return m_loaded ? ReadU16(m_header + 5) : 0; }
uint16_t CVidFile::Width() const { return m_loaded ? ReadU16(m_header + 7) : 320; }
uint16_t CVidFile::Height() const { return m_loaded ? ReadU16(m_header + 9) : 200; }
uint16_t CVidFile::BaseDelay() const { return m_loaded ? ReadU16(m_header + 11) : 0; }

void CVidFile::Reset()
{
    m_loaded = false;
    m_file.Close();
    m_cutShortAt = 0;
    m_header = nullptr;
    m_headerSize = 0;
    ClearBlocks();
}

// Accepts the three letters in either case, followed by a zero byte.
bool CVidFile::IsVidHeader(const uint8_t* bytes, uint32_t size)
{
    if (bytes == nullptr || size < kVidHeaderSize)
        return false;
    return (bytes[0] == 0x56 || bytes[0] == 0x76) && (bytes[1] == 0x49 || bytes[1] == 0x69)
        && (bytes[2] == 0x44 || bytes[2] == 0x64) && bytes[3] == 0;
}

VidLoadResult CVidFile::Load(const char* path)
{
    Reset();
#if QUENLO_FAST_PATHS
    m_fast = FastPathsOn();
    CPieceScan pieces;
    CPieceScan* scan = m_fast ? &pieces : nullptr;
    const bool opened = m_file.Open(path, scan);
#else
    CPieceScan* scan = nullptr;
    const bool opened = m_file.Open(path);
#endif
    if (!opened) {
        // Reset closes the file and may change errno, so the reason for the failed open is carried
        // across it.
        const int reason = errno;
        Reset();
        errno = reason;
        return {VidLoadStatus::OpenFailed, 0, 0};
    }
    return LoadLoaded(VidEnding::Whole, scan);
}

VidLoadResult CVidFile::LoadBytes(const uint8_t* bytes, uint32_t size, VidEnding ending)
{
    if (bytes == nullptr)
        size = 0;
    return LoadFilled(
        size,
        [bytes](uint8_t* into, uint32_t room, uint32_t& filled) {
            std::memcpy(into, bytes, room);
            filled = room;
            return true;
        },
        ending);
}

VidLoadResult CVidFile::LoadFilled(uint32_t size, const CFileCopy::Fill& fill, VidEnding ending)
{
    Reset();
#if QUENLO_FAST_PATHS
    m_fast = FastPathsOn();
#endif
    if (!m_file.OpenFilled(size, fill)) {
        const int reason = errno;
        Reset();
        errno = reason;
        return {VidLoadStatus::OpenFailed, 0, 0};
    }
    return LoadLoaded(ending, nullptr);
}

// The header test and the block walk over the bytes held, however they came.
VidLoadResult CVidFile::LoadLoaded(VidEnding ending, CPieceScan* pieces)
{
    // Stays BadHeader when the file is too short or the signature fails.
    VidLoadResult result {VidLoadStatus::BadHeader, 0, 0};
    if (m_file.Size() >= kVidHeaderSize) {
        m_header = m_file.Data();
        m_headerSize = m_file.Size();
        if (IsVidHeader(m_header, m_headerSize))
            result = ScanAll(ending, pieces);
    }
    if (result.Status == VidLoadStatus::Ok)
        m_loaded = true;
    else
        Reset();
    return result;
}

// add makes and keeps the block at an offset, or returns an empty reference, which stops the walk.
template <typename Add> VidLoadResult CVidFile::ScanBlocks(VidEnding ending, Add&& add)
{
    const uint8_t* bytes = m_file.Data();
    const uint32_t size = m_file.Size();
    const uint16_t frameCount = ReadU16(bytes + 5);

    ClearBlocks();
    m_blocks.Reserve(2u * frameCount);
    uint32_t offset = kVidHeaderSize;
    // Wraps like the header's 16-bit count: 65,546 frames leave 10 here, which matches a header
    // that says 10.
    uint16_t framesSeen = 0;
    while (offset < size) {
        const CBlockRef block = add(offset);
        if (block.IsEmpty()) {
            // Every kind but the end marker fails its test only when its
            // bytes run past the end: that is where a cut stream stops.
            const uint8_t kind = bytes[offset];
            if (ending == VidEnding::MayBeCutShort
                && (IsFrameKind(kind) || IsSoundKind(kind) || IsKind(kind, VidBlockKind::Palette))) {
                // The blocks before the cut stay in the table, and the frame count is not
                // compared.
                m_cutShortAt = offset;
                return {VidLoadStatus::Ok, 0, 0};
            }
            // Built before ClearBlocks, while Count is still the index of the block that failed.
            const VidLoadResult bad {VidLoadStatus::BadBlock, offset, uint16_t(m_blocks.Count)};
            ClearBlocks();
            return bad;
        }
        if (IsFrameKind(block->Kind()))
            ++framesSeen;
        m_blocks.Append(block);
        offset += block->TotalLength();
    }
    // A stream cut between blocks, or where a frame's codes happen to end,
    // shows only in the count: other than the header's. (The count is
    // 16-bit, so more frames than it says may be fewer than the movie has.)
    if (ending == VidEnding::MayBeCutShort && framesSeen != frameCount) {
        m_cutShortAt = size;
        return {VidLoadStatus::Ok, 0, 0};
    }
    if (framesSeen != frameCount) {
        ClearBlocks();
        return {VidLoadStatus::BadHeader, 0, 0};
    }
    return {VidLoadStatus::Ok, 0, 0};
}

VidLoadResult CVidFile::ScanAll(VidEnding ending, [[maybe_unused]] CPieceScan* pieces)
{
    const uint8_t* bytes = m_file.Data();
    const uint32_t size = m_file.Size();
    const uint16_t width = ReadU16(bytes + 7);
    const uint16_t height = ReadU16(bytes + 9);
#if QUENLO_FAST_PATHS
    if (m_fast) {
        return ScanBlocks(ending, [&](uint32_t offset) {
            // A length of 0 means no hint, and the block is then measured here.
            const uint32_t known = pieces != nullptr ? pieces->Known(bytes, offset) : 0;
            VidBlockPlace* place = m_store.NextPlace();
            if (place == nullptr)
                return CBlockRef();
            CVidBlock* block = MakeBlockIn(*place, bytes + offset, size - offset, width, height, known);
            if (block != nullptr && block->Valid)
                return CBlockRef(block);
            // The block sits in a place of m_store, so it is destroyed by hand, without delete,
            // before the place is given back.
            if (block != nullptr)
                block->~CVidBlock();
            m_store.GiveBackPlace();
            return CBlockRef();
        });
    }
#endif
    m_owned.Reserve(2u * ReadU16(bytes + 5));
    return ScanBlocks(ending, [&](uint32_t offset) {
        // A block that can't be kept is as one that can't be made.
        const CBlockPtr block = MakeBlock(bytes + offset, size - offset, width, height);
        // The reference outlives the local handle only because m_owned holds another one.
        return !block.IsEmpty() && m_owned.Append(block) ? CBlockRef(block.Get()) : CBlockRef();
    });
}

// Unlike MakeBlock, this also returns blocks that failed their test: the caller must check Valid
// and destroy them.
CVidBlock* CVidFile::MakeBlockIn(VidBlockPlace& place, const uint8_t* bytes, uint32_t remaining, uint16_t width,
                                 uint16_t height, uint32_t known)
{
    return BuildBlock(
        bytes, remaining, width, height,
        [&place]<typename T, typename... A>(A... arguments) {
            // A place is sized for CVidFrameBlock; a larger block type stops the build here
            // instead of overrunning it.
            static_assert(sizeof(T) <= sizeof(VidBlockPlace) && alignof(T) <= alignof(VidBlockPlace));
            return new (&place) T(arguments...);
        },
        known);
}

CBlockPtr CVidFile::MakeBlock(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height)
{
    CVidBlock* block = BuildBlock(bytes, remaining, width, height, []<typename T, typename... A>(A... arguments) {
        return new (std::nothrow) T(arguments...);
    });
    if (block == nullptr)
        return {};
    // The handle takes the block before Valid is tested, so a failed block is deleted by Release.
    CBlockPtr handle(block);
    if (!handle.IsEmpty() && !handle->Valid)
        handle.Release();
    return handle;
}

void CVidFile::EndCompacting()
{
#if QUENLO_FAST_PATHS
    if (m_fast)
        m_store.EndCompacting(m_file);
#endif
}

void CVidFile::ClearBlocks()
{
    // Borrowed references go before the blocks they point to.
    m_blocks.Clear();
    m_owned.Clear();
#if QUENLO_FAST_PATHS
    m_store.Clear();
#endif
}

// Counts the bytes of a frame's codes without drawing. 0 ends them, 128 and up skips b - 128
// pixels, and 1 to 127 is followed by that many pixel bytes. For 130, 3, x, y, z, 0 from row 0 of
// a 320 by 200 picture, p goes to 2, then 5, i to 1, then 5, and the result is 6.
uint32_t CVidFile::MeasureDeltaCodes(uint16_t width, uint16_t startRow, uint16_t height, const uint8_t* codes,
                                     uint32_t available)
{
    uint32_t p = uint32_t(startRow) * width;
    // At most 65535 * 65535 = 4,294,836,225; p grows by at most 127 from below e, so neither
    // passes 32 bits.
    const uint32_t e = uint32_t(width) * height;
    uint32_t i = 0;
    if (available == 0)
        return 0;
    for (;;) {
        const uint8_t b = codes[i];
        if (b == 0)
            return i + 1;
        // Tested after the zero, so an end code behind the last pixel is counted, but another byte
        // there is not.
        if (p >= e)
            return i;
        if (b >= 128) {
            p += b - 128u;
            i += 1;
        } else {
            p += b;
            i += b + 1u;
        }
        // Keeps the next read inside the bytes. The result may exceed available: code 5 with 2
        // bytes left gives 6.
        if (i >= available)
            return i;
    }
}

uint32_t CVidFile::MeasureRunCodes(uint16_t width, uint16_t startRow, uint16_t height, const uint8_t* codes,
                                   uint32_t available)
{
    // MeasureRun needs somewhere to put this; only the length is passed on.
    bool paintsEveryPixel = false;
    return MeasureRun(width, startRow, height, codes, available, paintsEveryPixel);
}
