#include "vid/frame_coder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr uint32_t kMaxCount = 127;  // pixels one code covers at most
constexpr uint8_t kUniform = 0x80;  // high bit of a fill or skip code

// Index of the first byte where a and b differ, or count when none does.
uint32_t FirstDifference(const uint8_t* a, const uint8_t* b, uint32_t count)
{
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y)
            break;
    }
    while (i < count && a[i] == b[i])
        ++i;
    return i;
}

// Index of the last byte where a and b differ; only called when one does.
uint32_t LastDifference(const uint8_t* a, const uint8_t* b, uint32_t count)
{
    uint32_t i = count;
    for (; i >= 8; i -= 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i - 8, 8);
        std::memcpy(&y, b + i - 8, 8);
        if (x != y)
            break;
    }
    while (a[i - 1] == b[i - 1])
        --i;
    return i - 1;
}

// Run codes take at least 2 bytes per code of at most 127 pixels, and at
// least min(length, 2) bytes per stretch of equal pixels.
uint64_t RunCodeLowerBound(const uint8_t* picture, uint32_t count, uint64_t enough)
{
    uint64_t bound = 2ull * ((count + kMaxCount - 1) / kMaxCount);
    if (bound >= enough)
        return bound;
    uint64_t stretches = 0;
    for (uint32_t k = 0; k < count;) {
        const uint32_t length = 1 + FirstDifference(picture + k + 1, picture + k, count - k - 1);
        stretches += length >= 2 ? 2 : 1;
        k += length;
    }
    return std::max(bound, stretches);
}

}  // namespace

// One way to code a frame: the positions its codes cover, their last code
// at each position (Steps), and the block's bytes.
struct CVidFrameCoder::Plan
{
    VidBlockKind Kind;
    uint32_t Begin = 0;
    uint32_t End = 0;
    bool EndCode = false;  // delta codes that stop before the end of the picture
    uint8_t* Steps = nullptr;
    uint64_t Bytes = 0;
};

CVidFrameCoder::CVidFrameCoder(uint32_t width, uint32_t height) : m_width(width), m_pixels(width * height)
{
    const size_t n = size_t(m_pixels) + 1;
    m_cost.reset(new (std::nothrow) int64_t[n]);
    m_window.reset(new (std::nothrow) uint32_t[n]);
    m_path.reset(new (std::nothrow) uint32_t[n]);
    m_ready = m_pixels != 0 && m_cost && m_window && m_path;
    for (auto& steps : m_steps) {
        steps.reset(new (std::nothrow) uint8_t[n]);
        m_ready = m_ready && steps;
    }
}

// Fewest bytes to code positions begin..end, by dynamic programming over
// positions: the cheapest coding up to j ends in a literal from some i within
// 127 positions (1 + j - i bytes), or in a fill (run codes, 2 bytes) or skip
// (delta codes, 1 byte) over a stretch of equal (or unchanged) pixels. Costs
// never fall as j grows, so the best uniform code starts as far back as it can;
// the best literal start is the minimum of cost[i] - i over a sliding window,
// kept in m_window. Deep inside a long stretch uniform codes of 127 win every
// time, so those positions are filled in without the window.
template <bool Delta>
void CVidFrameCoder::Search(const uint8_t* previous, const uint8_t* picture, uint32_t begin, uint32_t end, Plan& plan)
{
    constexpr int64_t kUniformCost = Delta ? 1 : 2;
    int64_t* const cost = m_cost.get();
    uint32_t* const window = m_window.get();
    uint8_t* const steps = plan.Steps;
    uint32_t head = 0;
    uint32_t tail = 0;
    const auto push = [&](uint32_t i) {
        const int64_t value = cost[i] - int64_t(i);
        while (tail != head && cost[window[tail - 1]] - int64_t(window[tail - 1]) >= value)
            --tail;
        window[tail++] = i;
    };
    // Positions uniform..j-1 form one stretch a fill or skip may cover; none when uniform == j.
    uint32_t uniform = begin;
    uint32_t scanned = 0;  // where the current stretch was found to end
    cost[begin] = 0;
    for (uint32_t j = begin + 1; j <= end; ++j) {
        const uint32_t i = j - 1;
        if constexpr (Delta) {
            if (picture[i] != previous[i])
                uniform = j;
        } else if (i == begin || picture[i] != picture[i - 1]) {
            uniform = i;
        }
        if (uniform + kMaxCount <= j && j > scanned) {
            const uint32_t stop = Delta ? j + FirstDifference(picture + j, previous + j, end - j)
                                        : j + FirstDifference(picture + j, picture + j - 1, end - j);
            scanned = stop;
            if (stop >= j + 2 * kMaxCount) {
                for (const uint32_t resume = stop - kMaxCount; j < resume; ++j) {
                    cost[j] = cost[j - kMaxCount] + kUniformCost;
                    steps[j] = uint8_t(kUniform | kMaxCount);
                }
                head = tail = 0;
                for (uint32_t k = j - kMaxCount; k + 1 < j; ++k)
                    push(k);
            }
        }
        push(j - 1);
        if (window[head] + kMaxCount < j)
            ++head;
        const uint32_t from = window[head];
        int64_t best = cost[from] + 1 + int64_t(j - from);
        uint8_t step = uint8_t(j - from);
        if (uniform < j) {
            const uint32_t start = uniform + kMaxCount >= j ? uniform : j - kMaxCount;
            const int64_t c = cost[start] + kUniformCost;
            if (c <= best) {
                best = c;
                step = uint8_t(kUniform | (j - start));
            }
        }
        cost[j] = best;
        steps[j] = step;
    }
    plan.Begin = begin;
    plan.End = end;
    plan.EndCode = Delta && end < m_pixels;
    const uint64_t header = plan.Kind == VidBlockKind::DeltaFrameFromRow ? 5 : 3;
    plan.Bytes = header + uint64_t(cost[end]) + (plan.EndCode ? 1 : 0);
}

// A code's byte is its step: the count, with the high bit for a fill or skip.
void CVidFrameCoder::Emit(const uint8_t* picture, const Plan& plan, std::vector<uint8_t>& out)
{
    uint32_t codes = 0;
    for (uint32_t p = plan.End; p > plan.Begin; p -= plan.Steps[p] & kMaxCount)
        m_path[codes++] = p;
    const bool run = plan.Kind == VidBlockKind::RunFrame;
    while (codes != 0) {
        const uint32_t p = m_path[--codes];
        const uint8_t step = plan.Steps[p];
        const uint32_t start = p - (step & kMaxCount);
        out.push_back(step);
        if ((step & kUniform) == 0)
            out.insert(out.end(), picture + start, picture + p);
        else if (run)
            out.push_back(picture[start]);
    }
    if (plan.EndCode)
        out.push_back(0);
}

VidBlockKind CVidFrameCoder::AppendFrame(const uint8_t* previous, const uint8_t* picture, uint16_t delay,
                                         std::vector<uint8_t>& out)
{
    Plan run {VidBlockKind::RunFrame};
    run.Steps = m_steps[0].get();
    const Plan* best = &run;
    uint32_t startRow = 0;
    Plan delta {VidBlockKind::DeltaFrame};
    Plan fromRow {VidBlockKind::DeltaFrameFromRow};
    if (previous == nullptr) {
        Search<false>(nullptr, picture, 0, m_pixels, run);
    } else {
        const uint32_t first = FirstDifference(picture, previous, m_pixels);
        if (first == m_pixels) {
            // Nothing changes: a lone end code.
            out.push_back(uint8_t(VidBlockKind::DeltaFrame));
            AppendU16(out, delay);
            out.push_back(0);
            return VidBlockKind::DeltaFrame;
        }
        const uint32_t end = LastDifference(picture, previous, m_pixels) + 1;
        startRow = first / m_width;
        const uint32_t rowStart = startRow * m_width;
        // Kind 1 codes are at least ceil(rowStart / 127) - 1 bytes longer
        // than kind 4's from the first changed row, so kind 1 can beat kind
        // 4's two extra header bytes only when rowStart is at most 2 x 127;
        // from row 0 kind 4 gains nothing.
        delta.Steps = m_steps[1].get();
        fromRow.Steps = m_steps[2].get();
        const bool tryDelta = rowStart <= 2 * kMaxCount;
        const bool tryFromRow = rowStart != 0;
        if (tryDelta)
            Search<true>(previous, picture, 0, end, delta);
        if (tryFromRow)
            Search<true>(previous, picture, rowStart, end, fromRow);
        best = tryDelta && (!tryFromRow || delta.Bytes <= fromRow.Bytes) ? &delta : &fromRow;
        if (3 + RunCodeLowerBound(picture, m_pixels, best->Bytes) < best->Bytes) {
            Search<false>(nullptr, picture, 0, m_pixels, run);
            if (run.Bytes < best->Bytes)
                best = &run;
        }
    }
    out.push_back(uint8_t(best->Kind));
    AppendU16(out, delay);
    if (best->Kind == VidBlockKind::DeltaFrameFromRow)
        AppendU16(out, uint16_t(startRow));
    Emit(picture, *best, out);
    return best->Kind;
}

uint64_t CVidFrameCoder::RunCodeLength(const uint8_t* picture)
{
    Plan run {VidBlockKind::RunFrame};
    run.Steps = m_steps[0].get();
    Search<false>(nullptr, picture, 0, m_pixels, run);
    return run.Bytes - 3;
}
