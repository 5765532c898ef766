#pragma once
// Fast room: the reader's blocks in chunks of places of the store's own, not
// one allocation (and one use count) each, and the file's copy compacted
// while the movie's assembly takes the sound out. The blocks, the movie and
// its pictures are those of the reference path (blocks made one by one,
// nothing moved): proven by tests/vid/fast_paths_test.cpp.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/file_copy.h"
#include "vid/vid_blocks.h"

class CBlockStore
{
public:
    CBlockStore() { Clear(); }
    CBlockStore(const CBlockStore&) = delete;
    CBlockStore& operator=(const CBlockStore&) = delete;
    ~CBlockStore() { Clear(); }

    // The place for the next block, or null without memory. The reader makes
    // its block there (in its own file, so that the making inlines into the
    // walk) and gives the place back at once when it made none.
    VidBlockPlace* NextPlace()
    {
        const size_t chunk = m_placesUsed / kPlacesPerChunk;
        if (chunk == m_places.size() && !AddChunk())
            return nullptr;
        return &m_places[chunk][m_placesUsed++ % kPlacesPerChunk];
    }
    // Gives back the place NextPlace gave last, its block destroyed.
    void GiveBackPlace() { --m_placesUsed; }
    // Destroys the blocks and forgets the compaction; one chunk of places
    // stays for the next movie.
    void Clear();

    // Compaction of `file`, the copy the blocks point into (see
    // CVidFile::Compact): `block` is the next block in file order.
    void Compact(IFileCopyEditor& file, CVidBlock* block);
    void EndCompacting(IFileCopyEditor& file);

private:
    bool AddChunk();

    static constexpr size_t kPlacesPerChunk = 4096;
    std::vector<std::unique_ptr<VidBlockPlace[]>> m_places;
    size_t m_placesUsed = 0;

    // The copy's bytes below m_keptEnd are the blocks kept so far; bytes
    // from m_keptEnd up to m_givenBack may have been given back.
    static constexpr uint32_t kGiveBackStep = 4u << 20;
    uint32_t m_keptEnd = 0;
    uint32_t m_givenBack = 0;
};
