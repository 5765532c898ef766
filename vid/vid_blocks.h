#pragma once
// The blocks of a .vid file. Block objects point into the loaded file and
// never own those bytes. CBlockPtr handles share a block with a use count;
// the reader's own table holds CBlockRef, which only borrows.
#include <cstdint>
#include <cstring>
#include <vector>

enum class VidBlockKind : uint8_t
{
    DeltaFrame = 1,
    Palette = 2,
    RunFrame = 3,
    DeltaFrameFromRow = 4,
    End = 20,
    Sound = 124,
    SoundCont = 125,
};

// Little-endian 16-bit number at p.
inline uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Appends a little-endian 16-bit number, as ReadU16 reads it.
inline void AppendU16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline bool IsKind(uint8_t kind, VidBlockKind expected) { return kind == uint8_t(expected); }

class CVidBlock
{
public:
    explicit CVidBlock(const uint8_t* bytes) : Bytes(bytes) { }
    virtual ~CVidBlock() = default;
    // Number of file bytes the block occupies.
    virtual uint32_t TotalLength() const = 0;
    uint8_t Kind() const { return Bytes[0]; }

    const uint8_t* Bytes;  // the kind byte, inside the loaded file
    uint8_t Valid = 0;  // result of the block's validity test
};

// Kinds 1, 3 and 4.
class CVidFrameBlock : public CVidBlock
{
public:
    CVidFrameBlock(const uint8_t* bytes, uint16_t width, uint16_t height, uint16_t headerSize)
        : CVidBlock(bytes), Width(width), Height(height), HeaderSize(headerSize)
    {
    }
    uint32_t TotalLength() const override { return HeaderSize + CodeLength; }
    uint16_t Delay() const { return ReadU16(Bytes + 1); }  // ticks
    uint16_t StartRow() const { return ReadU16(Bytes + 3); }  // kind 4 only
    const uint8_t* Codes() const { return Bytes + HeaderSize; }

    uint32_t CodeLength = 0;
    uint16_t Width;
    uint16_t Height;
    uint16_t HeaderSize;  // 3 for kinds 1 and 3, 5 for kind 4
    // Kind 3: its codes write every pixel of the picture (found while the
    // codes were measured). Only then may a decoder write ahead of a code:
    // the codes that follow write those pixels again.
    bool PaintsEveryPixel = false;
};

// Kind 2: 256 entries of red, green, blue 6-bit intensities after the kind byte.
class CVidPaletteBlock : public CVidBlock
{
public:
    using CVidBlock::CVidBlock;
    uint32_t TotalLength() const override { return 769; }
};

// Kind 20.
class CVidEndBlock : public CVidBlock
{
public:
    using CVidBlock::CVidBlock;
    uint32_t TotalLength() const override { return 1; }
};

// Kinds 124 and 125: 8-bit mono samples at 11025 per second.
// Once the movie has laid a chunk's samples in its track, the chunk keeps
// only its header, in the block itself (see CVidFile::Compact): Samples() is
// then no longer to be read.
class CVidSoundChunk : public CVidBlock
{
public:
    using CVidBlock::CVidBlock;
    virtual uint16_t SampleCount() const = 0;
    virtual const uint8_t* Samples() const = 0;
    void KeepHeaderOnly()
    {
        std::memcpy(m_header, Bytes, sizeof(m_header) - (IsKind(Kind(), VidBlockKind::Sound) ? 0 : 3));
        Bytes = m_header;
    }

private:
    uint8_t m_header[6] = {};  // the longest header, kind 124's
};

class CVidSoundBlock : public CVidSoundChunk
{
public:
    using CVidSoundChunk::CVidSoundChunk;
    uint32_t TotalLength() const override { return SampleCount() + 6u; }
    uint16_t SampleCount() const override { return ReadU16(Bytes + 4); }
    const uint8_t* Samples() const override { return Bytes + 6; }
};

class CVidSoundContBlock : public CVidSoundChunk
{
public:
    using CVidSoundChunk::CVidSoundChunk;
    uint32_t TotalLength() const override { return SampleCount() + 3u; }
    uint16_t SampleCount() const override { return ReadU16(Bytes + 1); }
    const uint8_t* Samples() const override { return Bytes + 3; }
};


// Room for a block of any kind, for blocks made in places of their owner's
// (CVidFile::MakeBlockIn).
struct alignas(CVidFrameBlock) VidBlockPlace
{
    unsigned char Bytes[sizeof(CVidFrameBlock)];
};

inline bool IsFrameKind(uint8_t kind)
{
    return IsKind(kind, VidBlockKind::DeltaFrame) || IsKind(kind, VidBlockKind::RunFrame)
        || IsKind(kind, VidBlockKind::DeltaFrameFromRow);
}

inline bool IsSoundKind(uint8_t kind)
{
    return IsKind(kind, VidBlockKind::Sound) || IsKind(kind, VidBlockKind::SoundCont);
}

// Shared handle to one block with a separately allocated use count. The
// block is destroyed when the last handle lets go of it.
class CBlockPtr
{
public:
    CBlockPtr() = default;
    // Takes ownership of a new block; an empty handle if block is null or the
    // counter cannot be allocated (the block is then destroyed).
    explicit CBlockPtr(CVidBlock* block);
    CBlockPtr(const CBlockPtr& other);
    CBlockPtr& operator=(const CBlockPtr& other);
    ~CBlockPtr() { Release(); }

    void Release();
    CVidBlock* Get() const { return m_block; }
    CVidBlock* operator->() const { return m_block; }
    bool IsEmpty() const { return m_block == nullptr; }
    uint32_t UseCount() const { return m_count != nullptr ? *m_count : 0; }

private:
    CVidBlock* m_block = nullptr;
    uint32_t* m_count = nullptr;
};

// A block of the reader's table (CVidFile::Blocks), which the reader owns: a
// borrowed pointer that neither owns nor counts, and that no CBlockPtr can
// be made from. Valid until the reader's next Load or Reset.
class CBlockRef
{
public:
    CBlockRef() = default;
    explicit CBlockRef(CVidBlock* block) : m_block(block) { }

    CVidBlock* Get() const { return m_block; }
    CVidBlock* operator->() const { return m_block; }
    bool IsEmpty() const { return m_block == nullptr; }

private:
    CVidBlock* m_block = nullptr;
};
