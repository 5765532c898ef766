// make_demo OUT.vid: writes Quenlo's demo movie. 320 x 200, 240 frames of
// 6 ticks (about 24 seconds), a little tune in C major, three scenes with
// palette animation. Only integer arithmetic is used, so the bytes are the
// same on every machine and every run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "vid/movie.h"
#include "vid/vid_writer.h"

namespace {

// Builds a complete movie in memory and writes it to the path given on the command line. The
// soundtrack is mixed first and handed to the writer at its construction; then each frame's
// picture and palette are made and added in order, and the finished bytes go to the file in one
// piece. Pictures hold palette indexes, so the drawing functions and MakePalette must agree on
// which index range belongs to what. The melody and chord tables drive both the sound and the
// level bars, and the frame and beat constants keep the two in step.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 200;
constexpr uint16_t kDelay = 6;  // ticks per frame
constexpr uint32_t kFrames = 240;
constexpr uint32_t kFrameSamples = kDelay * kSamplesPerTick;  // 1110
constexpr uint32_t kFramesPerBeat = 5;  // about 119 beats a minute
constexpr uint32_t kBeats = kFrames / kFramesPerBeat;  // 48: twelve bars of four
// 5 * 1110 / 2 = 2775 with no remainder. The melody's 96 eighths therefore fill 96 * 2775 = 266400
// samples, exactly kSamples; another delay or beat length could lose half a sample per eighth and
// let sound and picture drift.
constexpr uint32_t kEighth = kFramesPerBeat * kFrameSamples / 2;  // samples
constexpr uint32_t kSamples = kFrames * kFrameSamples;
// Three scenes of 80 frames make up the 240, and each scene spans four bars of 20 frames.
constexpr uint32_t kSceneFrames = 80;

// ---------------------------------------------------------------------------
// Integer sine: 1024 steps a turn, values -32767..32767 (Bhaskara's formula).

struct CSineTable
{
    int32_t Values[1024];

    // Fills the first half turn from the formula and the second half with its negative. At the
    // quarter turn, k = 256, p is 65536 and s is 16 * 65536 * 32767 / 1048576 = 32767, the exact
    // peak. The product passes 32 bits, hence int64_t.
    CSineTable()
    {
        for (int32_t k = 0; k < 1024; ++k) {
            const int64_t x = k % 512;  // half a turn is 512 steps
            const int64_t p = x * (512 - x);
            const int64_t s = 16 * p * 32767 / (5 * 512 * 512 - 4 * p);
            Values[k] = int32_t(k < 512 ? s : -s);
        }
    }
};

// Filled during start-up, before main runs, and constant afterwards.
const CSineTable kSine;

// Sine of a phase given in 1/1024 turns (any integer).
int32_t Sine(int32_t phase) { return kSine.Values[phase & 1023]; }

// ---------------------------------------------------------------------------
// The tune.

// Frequencies of C4..B4 in millihertz; other octaves by halving and doubling.
constexpr uint64_t kOctave4[12] = {261626, 277183, 293665, 311127, 329628, 349228,
                                   369994, 391995, 415305, 440000, 466164, 493883};

// Phase step per sample in 1/2^32 turns for a MIDI note.
uint32_t PhaseStep(int note)
{
    // MIDI note 60 is C4, so 60 / 12 - 5 = 0 means the table's own octave. Note 36 gives -2 and
    // its frequency is halved twice.
    const int octave = note / 12 - 5;
    uint64_t milliHertz = kOctave4[note % 12];
    // The direction is chosen here because shifting by a negative count is undefined.
    milliHertz = octave >= 0 ? milliHertz << octave : milliHertz >> -octave;
    // The factor 1000 cancels the millihertz. The step is a fraction of a turn in 32 bits, so a
    // phase that adds it up wraps by itself at each full turn.
    return uint32_t((milliHertz << 32) / (uint64_t(kSamplesPerSecond) * 1000));
}

// The order is used as an index into kShapes in AddNote, so the two must be changed together.
enum class Voice
{
    Lead,
    Pluck,
    Bass
};

// A rest still takes up its eighths: MakeSoundtrack and DrawLevels both skip its sound or bar but
// move on by its length.
struct Note
{
    int Pitch;  // MIDI note, 0 for a rest
    uint32_t Eighths;
};

// Twelve bars of melody, each eight eighths long.
const Note kMelody[] = {
    {76, 2}, {74, 1}, {72, 1}, {74, 2}, {76, 2},  // C
    {79, 4}, {74, 2}, {71, 2},  // G
    {72, 2}, {76, 2}, {81, 2}, {79, 2},  // Am
    {77, 4}, {76, 2}, {74, 2},  // F
    {76, 2}, {74, 1}, {72, 1}, {74, 2}, {76, 2},  // C
    {79, 2}, {83, 2}, {86, 2}, {83, 2},  // G
    {81, 2}, {79, 2}, {77, 2}, {74, 2},  // F
    {72, 6}, {0, 2},  // C
    {76, 2}, {79, 2}, {81, 4},  // Am
    {81, 2}, {79, 2}, {77, 2}, {76, 2},  // F
    {74, 2}, {76, 2}, {77, 2}, {79, 2},  // G
    {84, 8},  // C
};

struct Chord
{
    int Root;  // bass note
    int Tones[3];  // for the arpeggio
};

const Chord kC {36, {60, 64, 67}};
const Chord kG {43, {59, 62, 67}};
const Chord kAm {45, {57, 60, 64}};
const Chord kF {41, {57, 60, 65}};
// One chord per bar, matching the chord names beside the melody lines. MakeSoundtrack takes it by
// bar number, DrawLevels by frame / 20.
const Chord* const kBars[12] = {&kC, &kG, &kAm, &kF, &kC, &kG, &kF, &kC, &kAm, &kF, &kG, &kC};

// Adds one note to the mix: an envelope (attack, decay to a sustain level,
// release after the note's end) over the voice's wave. Mix units are 1/256
// of an output step.
void AddNote(std::vector<int32_t>& mix, uint32_t start, uint32_t length, int pitch, Voice voice)
{
    struct Shape
    {
        int32_t Level;  // peak, in output steps
        uint32_t Attack;  // samples
        uint32_t Decay;
        int32_t Sustain;  // percent of the peak
        uint32_t Release;
    };
    static const Shape kShapes[] = {
        {34, 80, 2200, 55, 900},  // Lead: a soft flute
        {11, 20, 1800, 0, 300},  // Pluck: the arpeggio
        {30, 40, 3000, 45, 500},  // Bass
    };
    const Shape& shape = kShapes[int(voice)];
    const uint32_t step = PhaseStep(pitch);
    uint32_t phase = 0;
    // The release runs on past the note's length, so neighbouring notes overlap. The limit matters
    // for the last bar, which ends exactly at the end of the mix and whose release would be
    // written beyond it.
    const uint32_t end = std::min<uint32_t>(start + length + shape.Release, uint32_t(mix.size()));
    const int32_t peak = 1 << 16;
    // Dividing before multiplying stays within 32 bits at the cost of a little precision: 65536 /
    // 100 * 55 is 36025.
    const int32_t sustain = peak / 100 * shape.Sustain;
    for (uint32_t t = start; t < end; ++t, phase += step) {
        const uint32_t age = t - start;
        int32_t envelope;  // 0..65536
        // Linear pieces: up from 0 to the peak, down to the sustain level, then flat. The pluck
        // sustains at 0, so it is silent after 20 + 1800 samples, before its eighth of 2775 is
        // over.
        if (age < shape.Attack)
            envelope = int32_t(int64_t(peak) * age / shape.Attack);
        else if (age < shape.Attack + shape.Decay)
            envelope = peak - int32_t(int64_t(peak - sustain) * (age - shape.Attack) / shape.Decay);
        else
            envelope = sustain;
        // The release scales whatever the curve gives at this age, from full at the note's end
        // down to 1 / Release on its last sample, so the sound fades without a jump.
        if (age >= length) {
            const int32_t held = envelope;
            envelope = int32_t(int64_t(held) * (shape.Release - (age - length)) / shape.Release);
        }
        // The top ten bits of the phase are the 1024 steps of the sine table.
        const int32_t turn = int32_t(phase >> 22);
        int32_t wave;
        switch (voice) {
        case Voice::Lead:
            // A base tone with weaker second and third harmonics. The multiplied phases may pass
            // 1023, since Sine wraps them.
            wave = (Sine(turn) * 3 + Sine(2 * turn) + Sine(3 * turn) / 3) / 4;
            break;
        case Voice::Pluck:
        case Voice::Bass: {
            const int32_t tri = int32_t(phase >> 16);  // 0..65535: a triangle
            // Rises from -32767 to 32767 over the first half turn and falls back over the second,
            // meeting at the same value in the middle.
            wave = tri < 32768 ? tri * 2 - 32767 : (65535 - tri) * 2 - 32767;
            if (voice == Voice::Bass)
                wave = (wave + Sine(turn)) / 2;
            break;
        }
        }
        // At full wave and envelope this adds Level * 256, so the lead's 34 becomes 8704 mix
        // units. The product needs 64 bits. Adding rather than storing lets voices overlap.
        mix[t] += int32_t(int64_t(wave) * shape.Level * envelope / (32767ll * 256));
    }
}

// A kick: a sine falling from about 150 to 50 Hz; a hat: filtered noise.
void AddDrum(std::vector<int32_t>& mix, uint32_t start, bool kick)
{
    // A fixed seed makes the hats alike on every run. It must not be 0, because the shift register
    // below would then stay at 0.
    uint16_t noise = 0xACE1;
    int32_t last = 0;
    uint32_t phase = 0;
    const uint32_t length = kick ? 1800 : 400;
    for (uint32_t age = 0; age < length && start + age < mix.size(); ++age) {
        const int32_t envelope = int32_t((length - age) * 256 / length);
        int32_t value;
        if (kick) {
            // The step slides from note 50 down to note 31. The difference is divided by 1800
            // before it is multiplied, since the full product would overflow 32 bits.
            phase += PhaseStep(31) + (PhaseStep(50) - PhaseStep(31)) / 1800 * (1800 - age);
            value = Sine(int32_t(phase >> 22)) * 28 / 32767;
        } else {
            // One step of a 16-bit feedback shift register: the value moves right, and the mask is
            // mixed in when the bit shifted out was 1.
            noise = uint16_t((noise >> 1) ^ (-(noise & 1) & 0xB400));
            const int32_t white = int32_t(noise) - 32768;
            // Taking the difference from the previous value weakens the low frequencies and leaves
            // a hiss of at most 3 output steps.
            value = (white - last) * 4 / 65536;
            last = white;
        }
        mix[start + age] += value * envelope;
    }
}

// Adds up the melody, bass, arpeggio and drums in a wide integer mix, then reduces the sum to
// 8-bit samples. Clipping waits until the end, so the order in which the voices are added doesn't
// matter.
std::vector<uint8_t> MakeSoundtrack()
{
    std::vector<int32_t> mix(kSamples, 0);
    uint32_t at = 0;
    for (const Note& note : kMelody) {
        const uint32_t length = note.Eighths * kEighth;
        // The lead is held 2775 / 8 = 346 samples short, but its release of 900 still reaches into
        // the next note and joins the two softly.
        if (note.Pitch != 0)
            AddNote(mix, at, length - kEighth / 8, note.Pitch, Voice::Lead);
        at += length;
    }
    for (uint32_t bar = 0; bar < 12; ++bar) {
        const Chord& chord = *kBars[bar];
        const uint32_t barStart = bar * 8 * kEighth;
        // The closing bar holds the whole chord over one bass note and a single kick, in place of
        // the moving pattern.
        if (bar == 11) {
            AddNote(mix, barStart, 8 * kEighth, chord.Root, Voice::Bass);
            for (int tone : chord.Tones)
                AddNote(mix, barStart, 8 * kEighth, tone, Voice::Pluck);
            AddDrum(mix, barStart, true);
            continue;
        }
        // Root, fifth, octave and fifth, as 7 and 12 semitones above the root, one for each beat.
        const int bassLine[4] = {chord.Root, chord.Root + 7, chord.Root + 12, chord.Root + 7};
        const int arpeggio[8] = {0, 1, 2, 1, 0, 1, 2, 1};
        for (uint32_t beat = 0; beat < 4; ++beat)
            AddNote(mix, barStart + beat * 2 * kEighth, 2 * kEighth - kEighth / 4, bassLine[beat], Voice::Bass);
        // The arpeggio goes up and down through the chord's three tones, and repeats an octave
        // higher in the second half of the bar.
        for (uint32_t e = 0; e < 8; ++e)
            AddNote(mix, barStart + e * kEighth, kEighth, chord.Tones[arpeggio[e]] + (e >= 4 ? 12 : 0), Voice::Pluck);
        if (bar == 0)
            continue;  // the drums come in with the second bar
        // Kicks fall on the first and third beats, and the hats on the odd eighths between the
        // beats.
        AddDrum(mix, barStart, true);
        AddDrum(mix, barStart + 4 * kEighth, true);
        for (uint32_t e = 1; e < 8; e += 2)
            AddDrum(mix, barStart + e * kEighth, false);
    }
    std::vector<uint8_t> sound(kSamples);
    // The last two eighths, 5550 samples, fade out linearly.
    const uint32_t fadeFrom = kSamples - 2 * kEighth;
    for (uint32_t t = 0; t < kSamples; ++t) {
        int32_t v = mix[t] / 256;
        if (t >= fadeFrom)
            v = v * int32_t(kSamples - t) / int32_t(kSamples - fadeFrom);
        // Samples are unsigned with silence at 128, so the clamped range becomes 1 to 255 and loud
        // sums flatten instead of wrapping.
        sound[t] = uint8_t(std::clamp(v, -127, 127) + 128);
    }
    return sound;
}

// ---------------------------------------------------------------------------
// The pictures. Palette use: 0..63 rings, 128..159 sky, 160..167 sun,
// 168..179 sea, 184..191 stage, 192..207 level bars, 224..239 ball,
// 240..243 boat, 252 late title, 253 shadow, 254 progress bar, 255 title.

constexpr uint8_t kLateTitle = 252;
constexpr uint8_t kShadow = 253;
constexpr uint8_t kProgress = 254;
constexpr uint8_t kTitle = 255;

using Pixels = std::vector<uint8_t>;

// Finds the root rounded down, one binary digit at a time, without floating point. For n = 10, bit
// 4 leaves n = 6 and root = 4; bit 1 then fits as 6 >= 5, and root becomes 2 + 1 = 3.
uint32_t SquareRoot(uint32_t n)
{
    uint32_t root = 0;
    for (uint32_t bit = 1u << 30; bit != 0; bit >>= 2) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return root;
}

// Drops pixels outside the picture, so shapes may hang over an edge, as the boat does when it
// enters at x = -20.
void Put(Pixels& pixels, int32_t x, int32_t y, uint8_t value)
{
    if (x >= 0 && y >= 0 && x < int32_t(kWidth) && y < int32_t(kHeight))
        pixels[uint32_t(y) * kWidth + uint32_t(x)] = value;
}

// The right and bottom limits are excluded, so the width is x1 - x0 and equal limits draw nothing.
void FillBox(Pixels& pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t value)
{
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            Put(pixels, x, y, value);
}

// "QUENLO" in 5 x 7 letters, each dot `scale` pixels, with a shadow.
void DrawTitle(Pixels& pixels, int32_t top, int32_t scale, uint8_t value)
{
    static const char* const kLetters[6][7] = {
        {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},
        {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
        {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},
        {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},
        {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},
        {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},
    };
    const int32_t advance = 6 * scale;
    // Centres six letters without the gap after the last one. At scale 6 the title is 6 * 36 - 6 =
    // 210 wide and starts at x = 55.
    const int32_t left = (int32_t(kWidth) - (6 * advance - scale)) / 2;
    // The shadows of the whole word are drawn before any letter, so that no shadow covers a
    // neighbouring letter.
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t offset = pass == 0 ? scale / 2 : 0;
        for (int32_t letter = 0; letter < 6; ++letter)
            for (int32_t row = 0; row < 7; ++row)
                for (int32_t column = 0; column < 5; ++column) {
                    if (kLetters[letter][row][column] != '#')
                        continue;
                    const int32_t x = left + letter * advance + column * scale + offset;
                    const int32_t y = top + row * scale + offset;
                    FillBox(pixels, x, y, x + scale, y + scale, pass == 0 ? kShadow : value);
                }
    }
}

// The beat so far as a bar along the top rows: it grows on every beat.
void DrawProgress(Pixels& pixels, uint32_t frame)
{
    // The beat in progress counts too: frame 0 gives 320 / 48 = 6 pixels and frame 239 the full
    // 320.
    const int32_t beats = int32_t(frame / kFramesPerBeat) + 1;
    FillBox(pixels, 0, 0, beats * int32_t(kWidth) / int32_t(kBeats), 3, kProgress);
}

// A shaded ball that lands on the floor on every beat.
void DrawBall(Pixels& pixels, uint32_t frame)
{
    constexpr int32_t radius = 14;
    constexpr int32_t floor = 190;
    const int32_t sweep = int32_t(frame % kSceneFrames);
    const int32_t travel = int32_t(kWidth) - 2 * radius - 40;
    // The centre moves from 34 to 286 in 40 frames and back in the next 40, which keeps the ball
    // 20 pixels from either side.
    const int32_t x = 20 + radius + (sweep < 40 ? sweep : 80 - sweep) * travel / 40;
    // Over the five frames of a beat u is -5, -3, -1, 1, 3, and the height 0, 58, 87, 87, 58. The
    // ball therefore touches the floor on the beat's first frame.
    const int32_t u = int32_t(frame % kFramesPerBeat) * 2 - int32_t(kFramesPerBeat);  // -5..3
    const int32_t height = 90 - 90 * u * u / 25;
    const int32_t y = floor - radius - height;
    for (int32_t dy = -radius; dy <= radius; ++dy)
        for (int32_t dx = -radius; dx <= radius; ++dx) {
            if (dx * dx + dy * dy > radius * radius)
                continue;
            // Shading is measured from a point 5 pixels up and left of the centre, where index
            // 239, the lightest, makes a highlight.
            const int32_t hx = dx + 5, hy = dy + 5;
            const int32_t d = int32_t(SquareRoot(uint32_t(hx * hx + hy * hy)));
            Put(pixels, x + dx, y + dy, uint8_t(239 - std::min(15, d * 15 / (2 * radius))));
        }
}

Pixels RingsBackground()
{
    Pixels pixels(kWidth * kHeight);
    for (int32_t y = 0; y < int32_t(kHeight); ++y)
        for (int32_t x = 0; x < int32_t(kWidth); ++x) {
            const int32_t dx = x - 160, dy = (y - 110) * 3 / 2;
            // Rings three pixels wide, numbered 0 to 63 and then again from 0. They never change;
            // MakePalette moves colours through them. The factor 3 / 2 on dy flattens the circles.
            pixels[uint32_t(y) * kWidth + uint32_t(x)] = uint8_t(SquareRoot(uint32_t(dx * dx + dy * dy)) / 3 % 64);
        }
    DrawTitle(pixels, 14, 6, kTitle);
    return pixels;
}

// The sky and sun are painted above this row and the sea from it downwards; DrawSea places its
// waves and boat relative to it.
constexpr int32_t kHorizon = 120;

Pixels SunsetBackground()
{
    Pixels pixels(kWidth * kHeight);
    for (int32_t y = 0; y < kHorizon; ++y)
        FillBox(pixels, 0, y, int32_t(kWidth), y + 1, uint8_t(128 + y * 32 / kHorizon));
    // The loop stops at the horizon, which cuts off the lower part of the sun. Distances below 40
    // in steps of 5 give the eight sun colours.
    for (int32_t y = 0; y < kHorizon; ++y)
        for (int32_t x = 0; x < int32_t(kWidth); ++x) {
            const int32_t dx = x - 160, dy = y - 112;
            const uint32_t d = SquareRoot(uint32_t(dx * dx + dy * dy));
            if (d < 40)
                pixels[uint32_t(y) * kWidth + uint32_t(x)] = uint8_t(160 + std::min<uint32_t>(7, d / 5));
        }
    for (int32_t y = kHorizon; y < int32_t(kHeight); ++y)
        FillBox(pixels, 0, y, int32_t(kWidth), y + 1,
                uint8_t(168 + (y - kHorizon) * 8 / (int32_t(kHeight) - kHorizon)));
    return pixels;
}

// Crests that roll across the sea, and a boat sailing by.
void DrawSea(Pixels& pixels, uint32_t frame)
{
    const int32_t rows[4] = {kHorizon + 6, kHorizon + 20, kHorizon + 40, kHorizon + 64};
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t x = 0; x < int32_t(kWidth); ++x) {
            // Subtracting the frame makes the crests travel right, about 24 / 8 = 3 pixels a frame
            // in the first row.
            const int32_t phase = x * (8 + 4 * i) - int32_t(frame) * (24 + 8 * i);
            const int32_t lift = Sine(phase) * (1 + i) / 32767;
            // A faster wave decides where the crest is drawn, which breaks the line into dashes.
            if (Sine(phase * 3 + i * 200) > 8000)
                Put(pixels, x, rows[i] + lift, uint8_t(176 + i));
        }
    const int32_t x = int32_t(frame % kSceneFrames) * 3 - 20;
    const int32_t water = kHorizon + 12 + Sine(int32_t(frame) * 40) / 16384;
    FillBox(pixels, x, water - 4, x + 40, water, 240);
    FillBox(pixels, x + 4, water, x + 36, water + 3, 241);
    for (int32_t row = 0; row < 30; ++row)
        FillBox(pixels, x + 20 - row * 2 / 3, water - 5 - row, x + 20, water - 4 - row, 242);
    FillBox(pixels, x + 20, water - 36, x + 22, water - 4, 243);
}

// Level bars that follow the notes being played.
void DrawLevels(Pixels& pixels, uint32_t frame)
{
    // This scene has no prepared background, so the whole picture is filled first.
    FillBox(pixels, 0, 0, int32_t(kWidth), int32_t(kHeight), 184);
    for (int32_t y = 20; y < int32_t(kHeight); y += 20)
        FillBox(pixels, 0, y, int32_t(kWidth), y + 1, 185);
    // The frame's first sample, on the same time scale that MakeSoundtrack uses to place the
    // notes.
    const uint32_t sample = frame * kFrameSamples;
    int32_t levels[16] = {};
    uint32_t at = 0;
    for (const Note& note : kMelody) {
        const uint32_t length = note.Eighths * kEighth;
        // The extra 900 samples are the lead's release, so a fading note still shows while the
        // next one starts.
        if (note.Pitch != 0 && sample >= at && sample < at + length + 900) {
            const int32_t age = int32_t(sample - at);
            // Maps pitches 60 to 89 to bars 0 to 15; the melody's 71 to 86 land on 5 to 13. A
            // pitch outside that range would index beyond the array.
            levels[(note.Pitch - 60) * 16 / 30] += std::max(20, 150 - age / 60);
        }
        at += length;
    }
    const Chord& chord = *kBars[std::min<uint32_t>(11, frame / 20)];
    const int32_t inBeat = int32_t(frame % kFramesPerBeat);
    // The first two bars jump up on each beat and sink until the next, whatever the notes are.
    levels[0] += 120 - inBeat * 20;
    levels[1] += 90 - inBeat * 15;
    for (int tone : chord.Tones)
        levels[(tone - 54) / 2 % 16] += 60 - inBeat * 8;
    for (int32_t bar = 0; bar < 16; ++bar) {
        // The limit keeps tall bars on the screen, and the 6 leaves a stub where nothing sounds.
        // Below, segments are three rows high with a gap of one.
        const int32_t height = std::min(int32_t(kHeight) - 10, 6 + levels[bar]);
        for (int32_t y = 0; y < height; y += 4) {
            const uint8_t value = uint8_t(192 + std::min(15, y * 16 / 180));
            FillBox(pixels, bar * 20 + 3, int32_t(kHeight) - 4 - y - 3, bar * 20 + 17, int32_t(kHeight) - 4 - y, value);
        }
    }
    if (frame >= 220)
        DrawTitle(pixels, 30, 5, kLateTitle);
}

// ---------------------------------------------------------------------------
// Palettes, one per frame.

VidColor Mix(VidColor a, VidColor b, int32_t weight, int32_t total)
{
    // Weight 0 gives the first colour and weight total the second; total must not be 0.
    const auto channel = [&](uint8_t x, uint8_t y) { return uint8_t((x * (total - weight) + y * weight) / total); };
    return {channel(a.Red, b.Red), channel(a.Green, b.Green), channel(a.Blue, b.Blue)};
}

// The clamp keeps a large swing from wrapping round in 8 bits.
uint8_t Wave(int32_t phase, int32_t middle, int32_t swing)
{
    return uint8_t(std::clamp(middle + Sine(phase) * swing / 32767, 0, 255));
}

std::vector<VidColor> MakePalette(uint32_t frame)
{
    std::vector<VidColor> palette(256);
    const int32_t f = int32_t(frame);
    const int32_t pulse = int32_t(kFramesPerBeat - frame % kFramesPerBeat);  // 5 on the beat .. 1
    for (int32_t i = 0; i < 64; ++i) {
        // Colours flow outwards through the rings.
        const int32_t k = (i - f * 2) * 16;
        // 64 entries at 16 steps each make one full turn, so ring 63 runs smoothly into ring 0.
        // The offsets 341 and 682 set green and blue a third of a turn apart.
        palette[size_t(i)] = {Wave(k, 120, 100), Wave(k + 341, 90, 80), Wave(k + 682, 170, 85)};
    }
    const VidColor night {40, 20, 90}, dusk {250, 120, 60}, late {120, 30, 80};
    for (int32_t i = 0; i < 32; ++i) {
        // The upper sky stays at night until frame 80 and shifts towards late during the sunset
        // scene, while the entry at the horizon is always dusk.
        const VidColor top = Mix(night, late, std::max(0, f - 80), 80);
        palette[size_t(128 + i)] = Mix(top, dusk, i, 31);
    }
    for (int32_t i = 0; i < 8; ++i)
        palette[size_t(160 + i)] = {255, uint8_t(240 - i * 14 - pulse * 4),
                                    uint8_t(std::max(0, 150 - i * 20 - pulse * 6))};
    for (int32_t i = 0; i < 8; ++i)
        palette[size_t(168 + i)] = {uint8_t(30 + i * 4), uint8_t(60 + i * 6), uint8_t(120 - i * 6)};
    for (int32_t i = 0; i < 4; ++i)
        palette[size_t(176 + i)] = {uint8_t(200 - i * 20), uint8_t(170 - i * 15), uint8_t(190 - i * 10)};
    palette[184] = {12, 10, 30};
    palette[185] = {30, 28, 60};
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t k = i * 40 + f * 12;
        palette[size_t(192 + i)] = {Wave(k, 150, 100), Wave(k + 341, 150, 100), Wave(k + 682, 150, 100)};
    }
    for (int32_t i = 0; i < 16; ++i)
        palette[size_t(224 + i)] = {uint8_t(60 + i * 12), uint8_t(10 + i * 9), uint8_t(20 + i * 7)};
    palette[240] = {90, 50, 30};
    palette[241] = {60, 30, 20};
    palette[242] = {240, 235, 220};
    palette[243] = {70, 40, 20};
    // At frame 220 the late title has the background's colour and is invisible; by frame 230 it is
    // fully lit. Entry 184 must be set before this line.
    palette[kLateTitle] = Mix(palette[184], {255, 250, 230}, std::clamp(f - 220, 0, 10), 10);
    palette[kShadow] = {20, 10, 40};
    // On the beat 200 + 5 * 11 is exactly 255, the most a channel holds.
    palette[kProgress] = {uint8_t(200 + pulse * 11), 200, 80};
    palette[kTitle] = {255, 250, 230};
    // Fades the whole palette towards black, from full colour at frame 230 to a tenth at 239. It
    // has to come after the entries are set.
    if (frame >= kFrames - 10) {
        for (VidColor& colour : palette)
            colour = Mix({0, 0, 0}, colour, int32_t(kFrames - frame), 10);
    }
    return palette;
}

// Copies the scene's background before drawing on it, so the prepared one stays unchanged for the
// next frame. The progress bar goes on last, to lie over everything else.
Pixels MakePicture(uint32_t frame, const Pixels& rings, const Pixels& sunset)
{
    Pixels pixels;
    if (frame < kSceneFrames) {
        pixels = rings;
        DrawBall(pixels, frame);
    } else if (frame < 2 * kSceneFrames) {
        pixels = sunset;
        DrawSea(pixels, frame);
    } else {
        pixels.resize(kWidth * kHeight);
        DrawLevels(pixels, frame);
    }
    DrawProgress(pixels, frame);
    return pixels;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo OUT.vid\n");
        return 1;
    }
    CVidWriter writer(0, MakeSoundtrack());
    const Pixels rings = RingsBackground();
    const Pixels sunset = SunsetBackground();
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        const VidPicture picture {kWidth, kHeight, MakePicture(frame, rings, sunset), MakePalette(frame)};
        const VidWriteResult added = writer.AddFrame(picture, kDelay);
        // A refused frame ends the program before the output file is opened.
        if (!added.Ok()) {
            std::fprintf(stderr, "make_demo: %s\n", added.Message.c_str());
            return 2;
        }
    }
    std::vector<uint8_t> file;
    const VidWriteResult finished = writer.Finish(true, file);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Closing flushes what is still buffered, so a late write error shows in the test of out
    // below.
    out.close();
    if (!finished.Ok() || !out) {
        std::fprintf(stderr, "make_demo: could not write %s\n", argv[1]);
        return 2;
    }
    const VidWriteStats& stats = writer.Stats();
    std::printf("%s: %zu bytes, %u frames (run %u, delta %u, delta from row %u), %u palettes\n", argv[1], file.size(),
                kFrames, stats.Run.Frames, stats.Delta.Frames, stats.DeltaFromRow.Frames, stats.PaletteBlocks);
    return 0;
}
