// quenlo-tool encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS]
//                    [--audio SOUND.wav] [--end-marker]
#include <cstdio>
#include <memory>
#include <tuple>

#include <CLI/CLI.hpp>

#include "tool/files.h"
#include "tool/picture_file.h"
#include "tool/tool.h"
#include "tool/wave_file.h"
#include "vid/load_messages.h"
#include "vid/vid_writer.h"

namespace {

struct EncodeOptions
{
    std::vector<std::string> Paths;  // OUT.vid, then the frames
    std::string Delay = "6";         // about 10 frames per second
    std::string BaseDelay = "0";
    std::string Audio;
    bool EndMarker = false;
};

// Checks what the parser filled in; the first plain argument is the output.
int CheckOptions(const EncodeOptions& options, uint16_t& delay, uint16_t& baseDelay)
{
    for (const auto& [name, text, ticks] : {std::tuple{"--delay", &options.Delay, &delay},
                                            std::tuple{"--base-delay", &options.BaseDelay, &baseDelay}}) {
        uint64_t value = 0;
        if (!ParseUnsigned(*text, UINT16_MAX, value))
            return UsageError(std::string("encode: ") + name + " must be a number of ticks from 0 to 65535, got '" + *text
                              + "'");
        *ticks = uint16_t(value);
    }
    if (options.Paths.size() < 2)
        return UsageError(UsageLine(kEncodeCommand));
    // Guards against a forgotten OUT.vid turning the first frame into a movie.
    if (!IsVidFileName(FileNameFromPath(options.Paths[0])))
        return UsageError("encode: the movie's name must end in .vid, got '" + options.Paths[0] + "'");
    return kExitOk;
}

std::string PerFrame(const char* kind, const VidCodingStats& stats)
{
    std::string text = kind;
    if (stats.Frames == 0)
        return text + " none";
    const uint64_t average = (stats.Bytes + stats.Frames / 2) / stats.Frames;
    return text + " " + std::to_string(average) + " (" + std::to_string(stats.Frames)
           + (stats.Frames == 1 ? " frame)" : " frames)");
}

int RunEncode(const EncodeOptions& options)
{
    uint16_t delay = 0;
    uint16_t baseDelay = 0;
    if (const int usage = CheckOptions(options, delay, baseDelay); usage != kExitOk)
        return usage;
    const std::string& output = options.Paths[0];

    std::vector<uint8_t> sound;
    std::string error;
    std::vector<std::string> inputs(options.Paths.begin() + 1, options.Paths.end());
    if (!options.Audio.empty())
        inputs.push_back(options.Audio);
    if (!CheckOutputPath(output, inputs, false, error))
        return Failure(error);
    if (!options.Audio.empty() && !ReadWaveAsMovieSound(options.Audio, sound, error))
        return Failure(error);
    CVidWriter writer(baseDelay, std::move(sound));
    for (size_t i = 1; i < options.Paths.size(); ++i) {
        const std::string& path = options.Paths[i];
        VidPicture picture;
        if (!ReadIndexedPicture(path, picture, error))
            return Failure(error);
        const VidWriteResult added = writer.AddFrame(picture, delay);
        if (!added.Ok())
            return Failure("\"" + path + "\": " + added.Message);
    }
    std::vector<uint8_t> file;
    const VidWriteResult finished = writer.Finish(options.EndMarker, file);
    if (!finished.Ok())
        return Failure(finished.Message);
    if (!WriteOutputFile(output, file, error))
        return Failure(error);

    const VidWriteStats& stats = writer.Stats();
    const uint32_t frames = stats.Run.Frames + stats.Delta.Frames + stats.DeltaFromRow.Frames;
    std::printf("%s: %u %s, %.3f s, %zu bytes; bytes per frame: %s, %s, %s\n", output.c_str(), frames,
                frames == 1 ? "frame" : "frames", double(stats.DurationSamples) / kSamplesPerSecond, file.size(),
                PerFrame("run", stats.Run).c_str(), PerFrame("delta", stats.Delta).c_str(),
                PerFrame("delta from row", stats.DeltaFromRow).c_str());
    return kExitOk;
}

ToolRunner DefineEncode(CLI::App& command)
{
    auto options = std::make_shared<EncodeOptions>();
    command.add_option("OUT.vid FRAME.png...", options->Paths);
    command.add_option("--delay", options->Delay, "ticks each frame shows (default 6; a tick is 185 samples)")
        ->type_name("TICKS");
    command.add_option("--base-delay", options->BaseDelay, "ticks added to every frame's delay (default 0)")
        ->type_name("TICKS");
    command.add_option("--audio", options->Audio, "a PCM WAVE file for the sound track")->type_name("SOUND.wav");
    command.add_flag("--end-marker", options->EndMarker, "end the movie with an end marker block");
    return [options] { return RunEncode(*options); };
}

} // namespace

const ToolCommand kEncodeCommand = {
    "encode", "encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS] [--audio SOUND.wav] [--end-marker]",
    "Writes a movie from indexed pictures (PNG with a palette, or 1, 4 or 8-bit BMP), in the order given.",
    DefineEncode};
