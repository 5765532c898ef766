#pragma once
// The frame coder: the shortest coding of one picture, given the one before
// it, among run codes (kind 3), delta codes (kind 1) and delta codes from the
// first changed row (kind 4).
#include <cstdint>
#include <memory>
#include <vector>

#include "vid/vid_blocks.h"

// Codes pictures of one size. A frame's codes only say what changes from
// the picture before it, so pictures must be given in the order they play.
class CVidFrameCoder
{
public:
    // width x height must be at least 1 pixel; check Ready() afterwards.
    CVidFrameCoder(uint32_t width, uint32_t height);
    CVidFrameCoder(const CVidFrameCoder&) = delete;
    CVidFrameCoder& operator=(const CVidFrameCoder&) = delete;

    // False when the scratch memory for this size could not be had.
    bool Ready() const { return m_ready; }

    // Appends the frame block for `picture` (kind, delay, start row for kind
    // 4, codes) in the coding with the fewest bytes, among those that turn
    // `previous` into `picture`; with `previous` null, run codes, which need
    // no picture before them. Returns the kind written.
    VidBlockKind AppendFrame(const uint8_t* previous, const uint8_t* picture, uint16_t delay,
                             std::vector<uint8_t>& out);
    // The fewest bytes of run codes for the picture.
    uint64_t RunCodeLength(const uint8_t* picture);

private:
    struct Plan;
    template <bool Delta>
    void Search(const uint8_t* previous, const uint8_t* picture, uint32_t begin, uint32_t end, Plan& plan);
    void Emit(const uint8_t* picture, const Plan& plan, std::vector<uint8_t>& out);

    uint32_t m_width;
    uint32_t m_pixels;
    bool m_ready = false;
    std::unique_ptr<int64_t[]> m_cost;  // fewest bytes up to each position
    std::unique_ptr<uint32_t[]> m_window;  // candidate literal starts, cheapest last
    std::unique_ptr<uint8_t[]> m_steps[3];  // the last code up to each position, one table per plan
    std::unique_ptr<uint32_t[]> m_path;  // code ends while emitting
};
