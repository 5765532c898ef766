#pragma once
// Fast room: a large file read in pieces on several threads at once (the
// kernel's copy out of its cache and the first touch of the copy's fresh
// pages then run side by side), each piece told as it is read. The bytes
// are those of one read from the start: proven by
// tests/vid/file_pieces_test.cpp and tests/vid/fast_paths_test.cpp.
#include <cstdint>

// Told of the pieces of a large file as they are read into the copy, on the
// threads that read them: several pieces may be told at once, each once. The
// first piece is read (and its bytes may be looked at) before any other is.
// Nothing may be thrown from here.
class IFilePieces
{
public:
    virtual ~IFilePieces() = default;
    // On the opening thread, before any PieceRead: the file is read in
    // `count` pieces of CFileCopy::kPieceBytes. False: tell nothing more.
    virtual bool PiecesAhead(uint32_t count) = 0;
    // Bytes [from, to) of `data` are the file's and stay as they are. `to`
    // falls short of the piece's end only where the file did.
    virtual void PieceRead(const uint8_t* data, uint32_t piece, uint32_t from, uint32_t to) = 0;
};
