/*
 * Holds a movie's blocks in chunks and slides the kept bytes of its file copy together. Compact
 * must get the blocks in file order, then EndCompacting gives back the tail; Clear resets both
 * parts.
 */
#include "vid/block_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "vid/vid_file.h"

bool CBlockStore::AddChunk()
{
    std::unique_ptr<VidBlockPlace[]> places(new (std::nothrow) VidBlockPlace[kPlacesPerChunk]);
    if (!places)
        return false;
    try {
        m_places.push_back(std::move(places));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CBlockStore::Clear()
{
    for (size_t i = 0; i < m_placesUsed; ++i)
        reinterpret_cast<CVidBlock*>(&m_places[i / kPlacesPerChunk][i % kPlacesPerChunk])->~CVidBlock();
    m_placesUsed = 0;
    if (m_places.size() > 1)
        m_places.resize(1);
    m_keptEnd = kVidHeaderSize;
    m_givenBack = 0;
}

void CBlockStore::Compact(IFileCopyEditor& file, CVidBlock* block)
{
    uint8_t* base = file.MutableData();
    const uint32_t from = uint32_t(block->Bytes - base);
    const uint32_t length = block->TotalLength();
    // Sound does not advance m_keptEnd, so the next kept block slides down over its bytes.
    if (IsSoundKind(block->Kind())) {
        static_cast<CVidSoundChunk*>(block)->KeepHeaderOnly();
    } else {
        if (from != m_keptEnd) {
            // The target may lie in pages already given back, so they are claimed again before the
            // write.
            if (m_keptEnd < m_givenBack)
                file.Reuse(m_keptEnd, m_keptEnd + length);
            std::memmove(base + m_keptEnd, block->Bytes, length);
            block->Bytes = base + m_keptEnd;
        }
        m_keptEnd += length;
    }
    // In steps, each over the whole gap: the copy gives back whole pages
    // only, and pages of the gap that an earlier step could not give back
    // whole may be whole now.
    const uint32_t unread = from + length;
    // With 1 MiB kept and nothing given back, 6 MiB read leaves a gap of 5 MiB, over the 4 MiB
    // step, so 1 to 6 MiB goes.
    if (unread > m_keptEnd && unread - std::max(m_keptEnd, m_givenBack) >= kGiveBackStep) {
        file.GiveBack(m_keptEnd, unread);
        m_givenBack = unread;
    }
}

void CBlockStore::EndCompacting(IFileCopyEditor& file)
{
    if (m_keptEnd < file.Size())
        file.GiveBack(m_keptEnd, file.Size());
    m_givenBack = file.Size();
}
