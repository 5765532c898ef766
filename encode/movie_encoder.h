#pragma once
// Turns truecolour pictures into a movie's frames: one palette per scene,
// chosen when the scene is complete, and pictures mapped onto it so that
// still areas stay identical and the delta codings stay small.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "encode/palette.h"
#include "encode/palette_slots.h"
#include "encode/rgb_picture.h"
#include "vid/vid_writer.h"

enum class PaletteMode
{
    Movie,  // one palette for the whole movie
    Scene,  // a new one at a cut, or where the one in force costs too much
    Frame,  // every frame its own
};

struct EncodeSettings
{
    uint32_t Colors = 256;
    EncodeDither Dither = EncodeDither::Diffusion;
    PaletteMode Palette = PaletteMode::Scene;
};

// What became of one frame.
struct EncodedFrame
{
    uint32_t Number = 0;  // from 1
    uint64_t Start = 0;  // in samples
    uint32_t Ticks = 0;  // shown for, base delay included
    VidBlockKind Kind = VidBlockKind::RunFrame;
    uint64_t Bytes = 0;  // of its frame block
    bool NewPalette = false;  // a palette block comes before it
    double Psnr = 0;  // of the shown picture against the source, in dB; kExactPsnr when equal
};

constexpr double kExactPsnr = 100.0;

class CMovieEncoder
{
public:
    // Writes through `writer`, which was made with `baseDelay`.
    CMovieEncoder(CVidWriter& writer, uint16_t baseDelay, const EncodeSettings& settings);
    CMovieEncoder(const CMovieEncoder&) = delete;
    CMovieEncoder& operator=(const CMovieEncoder&) = delete;

    // Called once per frame as it is written.
    void OnFrame(std::function<void(const EncodedFrame&)> report) { m_report = std::move(report); }

    // A truecolour picture shown for `delay` ticks (plus the base delay).
    // Pictures wait until their scene is complete, so a refusal may concern
    // an earlier one; all must have one size.
    VidWriteResult AddPicture(RgbPicture picture, uint16_t delay);
    // An indexed picture, written as it is after the pictures still waiting.
    VidWriteResult AddIndexed(const VidPicture& picture, uint16_t delay);
    // Writes the pictures still waiting. Call before the writer's Finish.
    VidWriteResult Flush();

    uint32_t Frames() const { return m_frames; }
    double MeanPsnr() const { return m_frames == 0 ? 0.0 : m_psnrSum / m_frames; }

private:
    struct Waiting
    {
        RgbPicture Picture;
        uint16_t Delay = 0;
    };

    bool IsCut(const RgbPicture& picture);
    VidWriteResult WriteScene(bool cut);
    VidWriteResult WriteOwnPalettes();
    VidWriteResult WriteMapped(Waiting& waiting);
    bool ChoosePalette(const std::vector<const RgbPicture*>& pictures, std::string& error);
    VidWriteResult Write(const VidPicture& picture, uint16_t delay, double psnr);

    CVidWriter& m_writer;
    uint16_t m_baseDelay;
    EncodeSettings m_settings;
    std::function<void(const EncodedFrame&)> m_report;
    CColorMapper m_mapper;
    CPaletteSlots m_slots;  // the mapper's indexes as written
    bool m_hasPalette = false;
    double m_paletteCost = 0;  // what the palette cost the pictures it was made for
    std::vector<Waiting> m_scene;  // pictures of the scene so far
    size_t m_sceneLimit = 0;  // at most this many wait at once
    std::vector<uint32_t> m_histogram;  // of the last picture, for finding cuts
    uint32_t m_frames = 0;
    uint64_t m_start = 0;
    double m_psnrSum = 0;
};

// PSNR in dB of shown pictures against their sources, from the summed squared
// error of `values` channel values; kExactPsnr at most.
double PsnrOf(uint64_t squaredError, uint64_t values);
