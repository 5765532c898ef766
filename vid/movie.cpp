#include "vid/movie.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

bool CByteBuffer::Reserve(uint32_t n)
{
    if (Capacity >= n)
        return true;
    auto* bytes = new (std::nothrow) uint8_t[n];
    if (bytes == nullptr)
        return false;
    if (Length != 0)
        std::memcpy(bytes, Data, Length);
    delete[] Data;
    Data = bytes;
    Capacity = n;
    return true;
}

void CByteBuffer::Clear()
{
    if (Length != 0)
        std::memset(Data, 0, Length);
    Length = 0;
}

bool CByteBuffer::Resize(uint32_t n, uint8_t value, bool fill)
{
    const uint32_t oldLength = Length;
    if (!Reserve(n))
        return false;
    if (fill && n > oldLength)
        std::memset(Data + oldLength, value, n - oldLength);
    Length = n;
    return true;
}

VidLoadResult CVidMovie::Load(const char* path)
{
    Reset();
    const VidLoadResult result = m_file.Load(path);
    if (result.Status == VidLoadStatus::Ok)
        Assemble();
    return result;
}

VidLoadResult CVidMovie::LoadBytes(const uint8_t* bytes, uint32_t size, VidEnding ending, VidSound sound)
{
    Reset();
    const VidLoadResult result = m_file.LoadBytes(bytes, size, ending);
    if (result.Status == VidLoadStatus::Ok)
        Assemble(sound);
    return result;
}

VidLoadResult CVidMovie::LoadFilled(uint32_t size, const CFileCopy::Fill& fill, VidEnding ending)
{
    Reset();
    const VidLoadResult result = m_file.LoadFilled(size, fill, ending);
    if (result.Status == VidLoadStatus::Ok)
        Assemble();
    return result;
}

void CVidMovie::Reset()
{
    m_frames.Clear();
    m_file.Reset();
    m_hasSound = false;
}

bool CVidMovie::EnsureTrack(uint64_t end)
{
    if (end <= m_track.Length)
        return true;
    return EnsureTrackRoom(end) && m_track.Resize(uint32_t(end), kSilence, true);
}

bool CVidMovie::EnsureTrackRoom(uint64_t end)
{
    if (end > kMaxTrackBytes)
        return false;
    if (end <= m_track.Capacity)
        return true;
    // Grow geometrically: exact-size growth per chunk would copy the whole
    // track for every chunk of a long movie.
    const uint64_t grown = std::min<uint64_t>(kMaxTrackBytes, std::max<uint64_t>(end, m_track.Capacity * 3ull / 2));
    return m_track.Reserve(uint32_t(grown));
}

bool CVidMovie::LaySound(uint64_t at, const uint8_t* samples, uint32_t count)
{
    const uint64_t end = at + count;
    if (end > m_track.Length) {
        if (!EnsureTrackRoom(end))
            return false;
        // Silence up to the chunk, then the chunk: each byte written once.
        if (at > m_track.Length)
            std::memset(m_track.Data + m_track.Length, kSilence, size_t(at - m_track.Length));
        m_track.Length = uint32_t(end);
    }
    std::memcpy(m_track.Data + at, samples, count);
    return true;
}

uint64_t CVidMovie::TrackLength() const
{
    // The walk below, on the timing alone.
    uint64_t position = 0;
    uint64_t pending = 0;
    bool sound = false;
    const uint32_t baseDelay = m_file.BaseDelay();
    const CGrowArray<CBlockRef>& blocks = m_file.Blocks();
    for (uint32_t b = 0; b < blocks.Count; ++b) {
        const CVidBlock* block = blocks[b].Get();
        // Each block's first bytes are a cache miss of their own: asked for ahead.
        if (b + kAhead < blocks.Count)
            __builtin_prefetch(blocks[b + kAhead]->Bytes);
        if (IsFrameKind(block->Kind())) {
            const uint32_t ticks = baseDelay + static_cast<const CVidFrameBlock*>(block)->Delay();
            const uint32_t duration = ticks * kSamplesPerTick;
            position = uint32_t(position + std::max<uint64_t>(duration, pending));
            pending = 0;
        } else if (IsSoundKind(block->Kind())) {
            pending += static_cast<const CVidSoundChunk*>(block)->SampleCount();
            sound = true;
        }
    }
    return sound ? position + pending : 0;
}

void CVidMovie::Assemble(VidSound sound)
{
    m_frames.Clear();
    m_frames.Reserve(m_file.FrameCount());
    // Emptied without zeroing: every byte up to the new length is written
    // below before anyone reads it.
    m_track.Length = 0;
    const bool track = sound == VidSound::Assemble;
    // The whole track at once, before any sound is laid: growing it while
    // walking would copy it again and again, and hold two copies at a time.
    if (track) {
        m_track.Reserve(uint32_t(std::clamp<uint64_t>(TrackLength(), kInitialTrackBytes, kMaxTrackBytes)));
        m_track.Resize(kInitialTrackBytes, kSilence, true);
    }
    m_hasSound = false;

    // 64-bit: 65535-tick delays on many frames pass 2^32 samples.
    uint64_t position = 0;
    uint64_t pending = 0;  // samples laid down since the last frame block
    uint32_t number = 0;
    const CVidPaletteBlock* palette = nullptr;
    const uint32_t baseDelay = m_file.BaseDelay();

    const CGrowArray<CBlockRef>& blocks = m_file.Blocks();
    for (uint32_t b = 0; b < blocks.Count; ++b) {
        const CVidBlock* block = blocks[b].Get();
        const uint8_t kind = block->Kind();
        if (IsFrameKind(kind)) {
            const auto* frame = static_cast<const CVidFrameBlock*>(block);
            const uint32_t ticks = baseDelay + frame->Delay();
            uint64_t duration = uint64_t(ticks) * kSamplesPerTick;
            if (duration <= pending)
                duration = pending;
            ++number;
            CMovieFrame entry;
            entry.Number = number;
            entry.Block = frame;
            entry.Palette = palette;
            entry.Track = &m_track;
            entry.Start = position;
            entry.End = position + duration;
            m_frames.Append(entry);
            position += duration;
            pending = 0;
            palette = nullptr;
        } else if (IsKind(kind, VidBlockKind::Palette)) {
            palette = static_cast<const CVidPaletteBlock*>(block);
        } else if (IsSoundKind(kind)) {
            const auto* chunk = static_cast<const CVidSoundChunk*>(block);
            const uint32_t count = chunk->SampleCount();
            const uint64_t at = position + pending;
            // Sound that would land past the largest track is dropped; the
            // timing still counts it, so pictures keep their places.
            if (count != 0 && track)
                LaySound(at, chunk->Samples(), count);
            pending += count;
            m_hasSound = true;
        }
        m_file.Compact(b);
    }
    m_file.EndCompacting();
    if (!track)
        return;
    if (!m_hasSound) {
        position = 0;
        pending = 0;
    }
    const uint64_t length = position + pending;
    if (length > m_track.Length) {
        if (!EnsureTrack(length))
            EnsureTrack(kMaxTrackBytes);
    } else {
        m_track.Resize(uint32_t(length), kSilence, false);
    }
}

std::string PositionText(uint64_t samples)
{
    const uint64_t tenths = uint64_t(samples) * 10 / kSamplesPerSecond;
    char text[32];
    std::snprintf(text, sizeof text, "%u:%02u.%u", unsigned(tenths / 600), unsigned(tenths / 10 % 60),
                  unsigned(tenths % 10));
    return text;
}
