#include "vid/vid_file.h"

#include <algorithm>
#include <cstring>
#include <new>

CBlockPtr::CBlockPtr(CVidBlock* block)
{
    if (block == nullptr)
        return;
    m_count = new (std::nothrow) uint32_t(1);
    if (m_count == nullptr) {
        delete block;
        return;
    }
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

namespace {

// MeasureRunCodes, also telling whether the codes write every pixel: they
// reach the picture's end from its first pixel.
uint32_t MeasureRun(uint16_t width, uint16_t startRow, uint16_t height, const uint8_t* codes, uint32_t available,
                    bool& paintsEveryPixel)
{
    uint32_t p = uint32_t(startRow) * width;
    const uint32_t e = uint32_t(width) * height;
    uint32_t i = 0;
    paintsEveryPixel = false;
    if (available == 0)
        return 0;
    for (;;) {
        if (p >= e) {
            paintsEveryPixel = startRow == 0;
            return i;
        }
        const uint8_t b = codes[i];
        if (b >= 128) {
            p += b - 128u;
            i += 2;
        } else {
            p += b;
            i += b + 1u;
        }
        if (i >= available) {
            paintsEveryPixel = startRow == 0 && p >= e;
            return i;
        }
    }
}

// Makes the block of kind bytes[0] with make.template operator()<T>(...),
// measures it (unless its length is `known`) and sets Valid; null for an
// unknown kind or without memory.
template <typename Make>
CVidBlock* BuildBlock(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height, Make&& make,
                      uint32_t known = 0)
{
    CVidBlock* block = nullptr;
    bool valid = false;
    switch (VidBlockKind(bytes[0])) {
    case VidBlockKind::DeltaFrame:
    case VidBlockKind::RunFrame: {
        auto* frame = make.template operator()<CVidFrameBlock>(bytes, width, height, uint16_t(3));
        if (frame != nullptr && remaining >= 3) {
            const uint32_t available = remaining - 3;
            if (known != 0) {
                frame->CodeLength = known - 3;
                // A piece finds only lengths that end before it does: the
                // codes of a run frame stopped there at the picture's end.
                frame->PaintsEveryPixel = IsKind(bytes[0], VidBlockKind::RunFrame);
            } else if (IsKind(bytes[0], VidBlockKind::DeltaFrame)) {
                frame->CodeLength = CVidFile::MeasureDeltaCodes(width, 0, height, bytes + 3, available);
            } else {
                frame->CodeLength = MeasureRun(width, 0, height, bytes + 3, available, frame->PaintsEveryPixel);
            }
            valid = frame->CodeLength <= available;
        }
        block = frame;
        break;
    }
    case VidBlockKind::DeltaFrameFromRow: {
        auto* frame = make.template operator()<CVidFrameBlock>(bytes, width, height, uint16_t(5));
        if (frame != nullptr && remaining >= 5) {
            const uint32_t available = remaining - 5;
            if (known != 0)
                frame->CodeLength = known - 5;
            else
                frame->CodeLength = CVidFile::MeasureDeltaCodes(width, frame->StartRow(), height, bytes + 5, available);
            valid = frame->CodeLength <= available;
        }
        block = frame;
        break;
    }
    case VidBlockKind::Palette:
        block = make.template operator()<CVidPaletteBlock>(bytes);
        valid = remaining >= 769;
        break;
    case VidBlockKind::End:
        block = make.template operator()<CVidEndBlock>(bytes);
        valid = remaining == 1 || remaining == 2;
        break;
    case VidBlockKind::Sound: {
        auto* sound = make.template operator()<CVidSoundBlock>(bytes);
        valid = sound != nullptr && remaining >= 6 && remaining >= sound->SampleCount() + 6u;
        block = sound;
        break;
    }
    case VidBlockKind::SoundCont: {
        auto* sound = make.template operator()<CVidSoundContBlock>(bytes);
        valid = sound != nullptr && remaining >= 3 && remaining >= sound->SampleCount() + 3u;
        block = sound;
        break;
    }
    default:
        return nullptr;
    }
    if (block != nullptr)
        block->Valid = valid ? 1 : 0;
    return block;
}

} // namespace

// The blocks of each piece of a large file, measured on the thread that read
// the piece while other pieces are still being read. A piece's first block
// is not known until the blocks before it are, so each piece guesses: it
// takes the first place that starts a sound chunk followed by a few more
// blocks that hold (a chain that guessed wrong stays in step with the file
// only by chance). What it finds are hints: the walk over the whole file asks
// for the length of each block it reaches, and measures itself whatever was
// not found at that very place. A block counts only when it lies wholly
// inside its piece with at least a byte after it, so that its measure could
// not change with more bytes (an end marker never counts: it is valid only
// at the file's end).
class CVidFile::CPieceScan final : public IFilePieces
{
public:
    bool PiecesAhead(uint32_t count) override
    {
        try {
            m_pieces.resize(count);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void PieceRead(const uint8_t* data, uint32_t piece, uint32_t from, uint32_t to) override
    {
        if (to < kVidHeaderSize)
            return;
        const uint16_t width = ReadU16(data + 7);
        const uint16_t height = ReadU16(data + 9);
        std::vector<Span>& spans = m_pieces[piece];
        try {
            // The first piece's first block is the file's.
            bool inStep = piece == 0;
            uint32_t at = piece == 0 ? kVidHeaderSize : from;
            uint64_t wasted = 0;
            while (at < to) {
                if (!inStep) {
                    while (at < to && !IsSoundKind(data[at]))
                        ++at;
                    if (at == to)
                        break;
                }
                const size_t guessed = spans.size();
                uint32_t next = at;
                uint32_t length = 0;
                uint32_t sounds = 0;
                Fit fit;
                while ((fit = FitOf(data + next, to - next, width, height, length)) == Fit::Inside) {
                    spans.push_back({next, length});
                    sounds += IsSoundKind(data[next]) ? 1 : 0;
                    next += length;
                    if (spans.size() - guessed >= kChainToTrust && sounds >= kSoundsToTrust)
                        inStep = true;
                }
                if (fit == Fit::RunsPast && inStep)
                    break;
                // An unknown kind or a guess not yet trusted: a wrong guess
                // (then guess again at the next place), or a bad block that
                // the walk will find by itself (then guess again after it).
                // Wrong guesses may measure the piece's bytes twice over at
                // most; past that the walk measures whatever is left.
                if (!inStep) {
                    spans.resize(guessed);
                    wasted += (fit == Fit::RunsPast && IsFrameKind(data[next]) ? to : next) - at;
                    if (wasted > 2 * uint64_t(to - from))
                        break;
                }
                at = inStep ? next + 1 : at + 1;
                inStep = false;
            }
        } catch (const std::bad_alloc&) {
            spans.clear();
        }
    }

    // The length of the block at `offset` of the file's `bytes`, when a piece
    // measured one there; else 0. Asked in increasing order of offsets.
    uint32_t Known(const uint8_t* bytes, uint32_t offset)
    {
        const uint32_t piece = offset / CMappedFile::kPieceBytes;
        if (piece >= m_pieces.size())
            return 0;
        if (piece != m_piece) {
            // The walk never comes back: the lists behind it go, so that
            // they and the walk's own blocks are not held at once.
            for (; m_piece < piece; ++m_piece)
                std::vector<Span>().swap(m_pieces[m_piece]);
            m_at = 0;
        }
        const std::vector<Span>& spans = m_pieces[piece];
        while (m_at < spans.size() && spans[m_at].Offset < offset)
            ++m_at;
        // The walk reads each block's first bytes, one cache miss after the
        // other unless asked for ahead.
        if (m_at + kAhead < spans.size())
            __builtin_prefetch(bytes + spans[m_at + kAhead].Offset);
        return m_at < spans.size() && spans[m_at].Offset == offset ? spans[m_at].Length : 0;
    }

private:
    struct Span
    {
        uint32_t Offset;
        uint32_t Length;
    };
    enum class Fit { Inside, RunsPast, Unknown };
    // A guess is trusted after this many blocks, among them this many sound
    // chunks: a chain from a wrong place keeps going through a frame's codes
    // often enough, but seldom through two chunks.
    static constexpr size_t kChainToTrust = 4;
    static constexpr uint32_t kSoundsToTrust = 2;
    static constexpr size_t kAhead = 16;

    // Measures the block at `bytes`, `remaining` bytes before the piece's end.
    static Fit FitOf(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height, uint32_t& length)
    {
        BlockPlace place;
        CVidBlock* block = BuildBlock(bytes, remaining, width, height,
                                      [&place]<typename T, typename... A>(A... arguments) { return new (&place) T(arguments...); });
        if (block == nullptr)
            return Fit::Unknown;
        const bool inside = block->Valid && !IsKind(block->Kind(), VidBlockKind::End) && block->TotalLength() < remaining;
        // Only a block that passed its test has its length inside the piece:
        // a chunk's count lies in its first bytes, which may be past the end.
        length = inside ? block->TotalLength() : 0;
        block->~CVidBlock();
        return inside ? Fit::Inside : Fit::RunsPast;
    }

    std::vector<std::vector<Span>> m_pieces;
    uint32_t m_piece = 0;
    size_t m_at = 0;
};

uint16_t CVidFile::FrameCount() const { return m_loaded ? ReadU16(m_header + 5) : 0; }
uint16_t CVidFile::Width() const { return m_loaded ? ReadU16(m_header + 7) : 320; }
uint16_t CVidFile::Height() const { return m_loaded ? ReadU16(m_header + 9) : 200; }
uint16_t CVidFile::BaseDelay() const { return m_loaded ? ReadU16(m_header + 11) : 0; }

void CVidFile::Reset()
{
    m_loaded = false;
    m_file.Close();
    m_cutShortAt = 0;
    m_keptEnd = kVidHeaderSize;
    m_givenBack = 0;
    m_header = nullptr;
    m_headerSize = 0;
    ClearBlocks();
}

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
    CPieceScan pieces;
    if (!m_file.Open(path, &pieces)) {
        Reset();
        return {VidLoadStatus::OpenFailed, 0, 0};
    }
    return LoadLoaded(VidEnding::Whole, &pieces);
}

VidLoadResult CVidFile::LoadBytes(const uint8_t* bytes, uint32_t size, VidEnding ending)
{
    Reset();
    if (!m_file.OpenBytes(bytes, size)) {
        Reset();
        return {VidLoadStatus::OpenFailed, 0, 0};
    }
    return LoadLoaded(ending);
}

// The header test and the block walk over the bytes held, however they came.
VidLoadResult CVidFile::LoadLoaded(VidEnding ending, CPieceScan* pieces)
{
    VidLoadResult result {VidLoadStatus::BadHeader, 0, 0};
    if (m_file.Size() >= kVidHeaderSize) {
        m_header = m_file.Data();
        m_headerSize = m_file.Size();
        if (IsVidHeader(m_header, m_headerSize))
            result = ScanBlocks(ending, pieces);
    }
    if (result.Status == VidLoadStatus::Ok)
        m_loaded = true;
    else
        Reset();
    return result;
}

VidLoadResult CVidFile::ScanBlocks(VidEnding ending, CPieceScan* pieces)
{
    const uint8_t* bytes = m_file.Data();
    const uint32_t size = m_file.Size();
    const uint16_t frameCount = ReadU16(bytes + 5);
    const uint16_t width = ReadU16(bytes + 7);
    const uint16_t height = ReadU16(bytes + 9);

    ClearBlocks();
    m_blocks.Reserve(2u * frameCount);
    uint32_t offset = kVidHeaderSize;
    uint16_t framesSeen = 0;
    while (offset < size) {
        const uint32_t known = pieces != nullptr ? pieces->Known(bytes, offset) : 0;
        CVidBlock* block = AddBlock(bytes + offset, size - offset, width, height, known);
        if (block == nullptr) {
            // Every kind but the end marker fails its test only when its
            // bytes run past the end: that is where a cut stream stops.
            const uint8_t kind = bytes[offset];
            if (ending == VidEnding::MayBeCutShort && (IsFrameKind(kind) || IsSoundKind(kind)
                                                       || IsKind(kind, VidBlockKind::Palette))) {
                m_cutShortAt = offset;
                return {VidLoadStatus::Ok, 0, 0};
            }
            const VidLoadResult bad {VidLoadStatus::BadBlock, offset, uint16_t(m_blocks.Count)};
            ClearBlocks();
            return bad;
        }
        if (IsFrameKind(block->Kind()))
            ++framesSeen;
        m_blocks.Append(CBlockPtr::Borrow(block));
        offset += block->TotalLength();
    }
    // A stream cut between blocks, or where a frame's codes happen to end,
    // shows only in the count: fewer frames than the header promised.
    if (ending == VidEnding::MayBeCutShort && framesSeen < frameCount) {
        m_cutShortAt = size;
        return {VidLoadStatus::Ok, 0, 0};
    }
    if (framesSeen != frameCount) {
        ClearBlocks();
        return {VidLoadStatus::BadHeader, 0, 0};
    }
    return {VidLoadStatus::Ok, 0, 0};
}

CBlockPtr CVidFile::MakeBlock(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height)
{
    CVidBlock* block = BuildBlock(bytes, remaining, width, height, []<typename T, typename... A>(A... arguments) {
        return new (std::nothrow) T(arguments...);
    });
    if (block == nullptr)
        return {};
    CBlockPtr handle(block);
    if (!handle.IsEmpty() && !handle->Valid)
        handle.Release();
    return handle;
}

CVidBlock* CVidFile::AddBlock(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height,
                              uint32_t known)
{
    CVidBlock* block = BuildBlock(
        bytes, remaining, width, height,
        [this]<typename T, typename... A>(A... arguments) {
            static_assert(sizeof(T) <= sizeof(BlockPlace) && alignof(T) <= alignof(BlockPlace));
            void* place = NextBlockPlace();
            return place != nullptr ? new (place) T(arguments...) : nullptr;
        },
        known);
    if (block != nullptr && !block->Valid) {
        block->~CVidBlock();
        --m_placesUsed;
        block = nullptr;
    }
    return block;
}

void* CVidFile::NextBlockPlace()
{
    const size_t chunk = m_placesUsed / kPlacesPerChunk;
    if (chunk == m_places.size()) {
        std::unique_ptr<BlockPlace[]> places(new (std::nothrow) BlockPlace[kPlacesPerChunk]);
        if (!places)
            return nullptr;
        try {
            m_places.push_back(std::move(places));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return &m_places[chunk][m_placesUsed++ % kPlacesPerChunk];
}

void CVidFile::Compact(uint32_t index)
{
    CVidBlock* block = m_blocks[index].Get();
    uint8_t* base = m_file.MutableData();
    const uint32_t from = uint32_t(block->Bytes - base);
    const uint32_t length = block->TotalLength();
    if (IsSoundKind(block->Kind())) {
        static_cast<CVidSoundChunk*>(block)->KeepHeaderOnly();
    } else {
        if (from != m_keptEnd) {
            if (m_keptEnd < m_givenBack)
                m_file.Reuse(m_keptEnd, m_keptEnd + length);
            std::memmove(base + m_keptEnd, block->Bytes, length);
            block->Bytes = base + m_keptEnd;
        }
        m_keptEnd += length;
    }
    // In steps, each over the whole gap: the copy gives back whole pages
    // only, and pages of the gap that an earlier step could not give back
    // whole may be whole now.
    const uint32_t unread = from + length;
    if (unread > m_keptEnd && unread - std::max(m_keptEnd, m_givenBack) >= kGiveBackStep) {
        m_file.GiveBack(m_keptEnd, unread);
        m_givenBack = unread;
    }
}

void CVidFile::EndCompacting()
{
    if (m_keptEnd < m_file.Size())
        m_file.GiveBack(m_keptEnd, m_file.Size());
    m_givenBack = m_file.Size();
}

void CVidFile::ClearBlocks()
{
    m_blocks.Clear();
    for (size_t i = 0; i < m_placesUsed; ++i)
        reinterpret_cast<CVidBlock*>(&m_places[i / kPlacesPerChunk][i % kPlacesPerChunk])->~CVidBlock();
    m_placesUsed = 0;
    // One chunk stays for the next movie.
    if (m_places.size() > 1)
        m_places.resize(1);
}

uint32_t CVidFile::MeasureDeltaCodes(uint16_t width, uint16_t startRow, uint16_t height,
                                     const uint8_t* codes, uint32_t available)
{
    uint32_t p = uint32_t(startRow) * width;
    const uint32_t e = uint32_t(width) * height;
    uint32_t i = 0;
    if (available == 0)
        return 0;
    for (;;) {
        const uint8_t b = codes[i];
        if (b == 0)
            return i + 1;
        if (p >= e)
            return i;
        if (b >= 128) {
            p += b - 128u;
            i += 1;
        } else {
            p += b;
            i += b + 1u;
        }
        if (i >= available)
            return i;
    }
}

uint32_t CVidFile::MeasureRunCodes(uint16_t width, uint16_t startRow, uint16_t height,
                                   const uint8_t* codes, uint32_t available)
{
    bool paintsEveryPixel = false;
    return MeasureRun(width, startRow, height, codes, available, paintsEveryPixel);
}
