/*
 * Builds a whole movie in memory from a seeded random generator. One pixel buffer and one palette
 * live through the frame loop, are altered in place by a pixel step and a palette step, and are
 * then put into that frame's picture, so each frame differs from the one before only by what those
 * steps did. Delays are summed along the way because the length of the sound is chosen relative to
 * the finished timeline.
 */
#pragma once
// Random movies for tests: pictures, palettes, delays and sound whose frames
// change in the ways animations do, to be written by CVidWriter.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "vid/movie.h"
#include "vid/vid_writer.h"

struct InputFrame
{
    VidPicture Picture;
    uint16_t Delay = 0;
};

struct InputMovie
{
    uint16_t BaseDelay = 0;
    std::vector<InputFrame> Frames;
    std::vector<uint8_t> Sound;
    bool EndMarker = false;
};

// The 6-bit intensity whose shown value (x 4) is nearest; ties go up.
inline uint8_t Nearest6Bit(uint8_t value)
{
    // Ascending k with <= lets the higher intensity win a tie: 6 is 2 away from both 4 and 8 and
    // gives 2. Values above 252 give 63.
    int best = 0;
    for (int k = 1; k < 64; ++k) {
        if (std::abs(4 * k - value) <= std::abs(4 * best - value))
            best = k;
    }
    return uint8_t(best);
}

// Random movies whose frames change in the ways animations do: noise, boxes,
// a few pixels, the top row only, long bands, or nothing at all.
class CMovieMaker
{
public:
    // The seed fixes the sequence of draws, so adding, removing or reordering a Pick changes the
    // movies that existing seeds produce.
    explicit CMovieMaker(uint32_t seed) : m_random(seed) { }

    InputMovie Make()
    {
        InputMovie movie;
        // Three size classes: tiny, small and larger. The larger one gets at most 3 frames, which
        // bounds the work per movie.
        const uint32_t size = Pick(0, 2);
        const uint32_t width = size == 0 ? Pick(1, 4) : size == 1 ? Pick(1, 64) : Pick(100, 140);
        const uint32_t height = size == 0 ? Pick(1, 4) : size == 1 ? Pick(1, 48) : Pick(40, 80);
        movie.BaseDelay = uint16_t(Pick(0, 3));
        movie.EndMarker = Pick(0, 1) == 1;
        const uint32_t frames = Pick(1, size == 2 ? 3 : 10);
        uint64_t ticks = 0;
        std::vector<uint8_t> pixels(size_t(width) * height, 0);
        std::vector<VidColor> palette;
        for (uint32_t f = 0; f < frames; ++f) {
            InputFrame frame;
            // Half the delays are drawn from 0 to 3, so that zero and very short ones are common.
            frame.Delay = uint16_t(Pick(0, 1) == 0 ? Pick(0, 3) : Pick(0, 400));
            ticks += movie.BaseDelay + frame.Delay;
            Change(pixels, width, height, f == 0);
            ChangePalette(palette, f == 0);
            frame.Picture = {width, height, pixels, palette};
            movie.Frames.push_back(std::move(frame));
        }
        const uint64_t timeline = ticks * kSamplesPerTick;
        const uint32_t soundKind = Pick(0, 3);
        // No sound, sound exactly as long as the timeline, or (two times in four) any length from
        // 1 sample to 70000 past the end. The added 70000 also keeps the range valid when all
        // delays are 0.
        const uint64_t samples = soundKind == 0 ? 0 : soundKind == 1 ? timeline : Pick(1, uint32_t(timeline + 70000));
        movie.Sound.resize(samples);
        for (uint8_t& sample : movie.Sound)
            sample = uint8_t(m_random());
        return movie;
    }

private:
    // Both ends are included, and low must not exceed high.
    uint32_t Pick(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(m_random); }

    void Change(std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, bool first)
    {
        const uint32_t values = Pick(0, 1) == 0 ? 3 : 256;
        const auto value = [&] { return uint8_t(Pick(0, values - 1)); };
        // The first frame starts from all zeros, so it uses only kinds that can touch the whole
        // picture.
        const uint32_t firstKinds[] = {0, 4, 7};
        switch (first ? firstKinds[Pick(0, 2)] : Pick(0, 7)) {
        case 0:
            for (uint8_t& p : pixels)
                p = Pick(0, 3) == 0 ? value() : p;
            break;
        case 7:
            for (uint8_t& p : pixels)
                p = uint8_t(Pick(0, 255));
            break;
        case 1: {
            const uint32_t x0 = Pick(0, width - 1), y0 = Pick(0, height - 1);
            const uint32_t x1 = Pick(x0, width - 1), y1 = Pick(y0, height - 1);
            const uint8_t v = value();
            for (uint32_t y = y0; y <= y1; ++y)
                for (uint32_t x = x0; x <= x1; ++x)
                    pixels[y * width + x] = Pick(0, 7) == 0 ? value() : v;
            break;
        }
        case 2:
        case 5:  // twice as often as the others
            for (uint32_t k = Pick(1, 6); k > 0; --k)
                pixels[Pick(0, uint32_t(pixels.size() - 1))] = value();
            break;
        case 3:
            for (uint32_t x = Pick(0, width - 1); x < width; x += Pick(1, 5))
                pixels[x] = value();
            break;
        // A new value is drawn at about 1 pixel in 401, so bands run on across row ends.
        case 4: {
            uint8_t v = value();
            for (uint8_t& p : pixels) {
                if (Pick(0, 400) == 0)
                    v = value();
                p = v;
            }
            break;
        }
        default:
            break;
        }
    }

    void ChangePalette(std::vector<VidColor>& palette, bool first)
    {
        switch (first ? 0 : Pick(0, 3)) {
        case 0:
            // The size may be 0; pixel values are drawn without regard to it.
            palette.resize(Pick(0, 256));
            for (VidColor& c : palette)
                c = {uint8_t(Pick(0, 255)), uint8_t(Pick(0, 255)), uint8_t(Pick(0, 255))};
            break;
        case 1:
            // Below the format's precision: the palette in force stays.
            for (VidColor& c : palette) {
                const uint8_t tweaked = uint8_t(c.Green ^ 1);
                if (Nearest6Bit(tweaked) == Nearest6Bit(c.Green))
                    c.Green = tweaked;
            }
            break;
        default:
            break;
        }
    }

    std::mt19937 m_random;
};
