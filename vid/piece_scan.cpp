#include "vid/piece_scan.h"

#include <new>

#include "vid/block_rules.h"
#include "vid/vid_file.h"

bool CPieceScan::PiecesAhead(uint32_t count)
{
    try {
        m_pieces.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CPieceScan::PieceRead(const uint8_t* data, uint32_t piece, uint32_t from, uint32_t to)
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

CPieceScan::Fit CPieceScan::FitOf(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height,
                                  uint32_t& length)
{
    VidBlockPlace place;
    CVidBlock* block = BuildBlock(bytes, remaining, width, height, [&place]<typename T, typename... A>(A... arguments) {
        return new (&place) T(arguments...);
    });
    if (block == nullptr)
        return Fit::Unknown;
    const bool inside = block->Valid && !IsKind(block->Kind(), VidBlockKind::End) && block->TotalLength() < remaining;
    // Only a block that passed its test has its length inside the piece:
    // a chunk's count lies in its first bytes, which may be past the end.
    length = inside ? block->TotalLength() : 0;
    block->~CVidBlock();
    return inside ? Fit::Inside : Fit::RunsPast;
}
