#pragma once
// Fast room: the blocks of each piece of a large file, measured on the thread
// that read the piece while other pieces are still being read. A piece's
// first block is not known until the blocks before it are, so each piece
// guesses: it takes the first place that starts a sound chunk followed by a
// few more blocks that hold (a chain that guessed wrong stays in step with
// the file only by chance). What it finds are hints: the walk over the whole
// file asks for the length of each block it reaches, and measures itself
// whatever was not found at that very place. A block counts only when it
// lies wholly inside its piece with at least a byte after it, so that its
// measure could not change with more bytes (an end marker never counts: it
// is valid only at the file's end). The walk finds the blocks it finds
// without hints: proven by tests/vid/file_pieces_test.cpp and
// tests/vid/fast_paths_test.cpp.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_copy.h"
#include "platform/file_pieces.h"

class CPieceScan final : public IFilePieces
{
public:
    bool PiecesAhead(uint32_t count) override;
    void PieceRead(const uint8_t* data, uint32_t piece, uint32_t from, uint32_t to) override;

    // The length of the block at `offset` of the file's `bytes`, when a piece
    // measured one there; else 0. Asked in increasing order of offsets, once
    // for each block of the walk (here, so that it inlines there).
    uint32_t Known(const uint8_t* bytes, uint32_t offset)
    {
        const uint32_t piece = offset / CFileCopy::kPieceBytes;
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
    enum class Fit
    {
        Inside,
        RunsPast,
        Unknown
    };
    // A guess is trusted after this many blocks, among them this many sound
    // chunks: a chain from a wrong place keeps going through a frame's codes
    // often enough, but seldom through two chunks.
    static constexpr size_t kChainToTrust = 4;
    static constexpr uint32_t kSoundsToTrust = 2;
    static constexpr size_t kAhead = 16;

    // Measures the block at `bytes`, `remaining` bytes before the piece's end.
    static Fit FitOf(const uint8_t* bytes, uint32_t remaining, uint16_t width, uint16_t height, uint32_t& length);

    std::vector<std::vector<Span>> m_pieces;
    uint32_t m_piece = 0;
    size_t m_at = 0;
};
