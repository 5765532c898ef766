// quenlo-tool encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS]
//                    [--audio SOUND.wav] [--end-marker]
#include <cstdio>

#include "tool/picture_file.h"
#include "tool/tool.h"
#include "tool/wave_file.h"
#include "vid/load_messages.h"
#include "vid/vid_writer.h"

namespace {

constexpr const char* kUsage =
    "usage: quenlo-tool encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS] [--audio SOUND.wav] [--end-marker]";

struct EncodeOptions
{
    std::string Output;
    std::vector<std::string> Frames;
    uint16_t Delay = 6;  // about 10 frames per second
    uint16_t BaseDelay = 0;
    std::string Audio;
    bool EndMarker = false;
};

// Options may stand anywhere; the first other argument is the output.
int ParseOptions(const ToolArgs& args, EncodeOptions& options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--end-marker") {
            options.EndMarker = true;
        } else if (arg == "--delay" || arg == "--base-delay" || arg == "--audio") {
            if (i + 1 == args.size())
                return UsageError("encode: " + arg + " needs a value\n" + kUsage);
            const std::string& value = args[++i];
            uint64_t ticks = 0;
            if (arg == "--audio")
                options.Audio = value;
            else if (!ParseUnsigned(value, UINT16_MAX, ticks))
                return UsageError("encode: " + arg + " must be a number of ticks from 0 to 65535, got '" + value + "'");
            else
                (arg == "--delay" ? options.Delay : options.BaseDelay) = uint16_t(ticks);
        } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            return UsageError("encode: unknown option '" + arg + "'\n" + kUsage);
        } else if (options.Output.empty()) {
            options.Output = arg;
        } else {
            options.Frames.push_back(arg);
        }
    }
    if (options.Frames.empty())
        return UsageError(kUsage);
    // Guards against a forgotten OUT.vid turning the first frame into a movie.
    if (!IsVidFileName(FileNameFromPath(options.Output)))
        return UsageError("encode: the movie's name must end in .vid, got '" + options.Output + "'");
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

} // namespace

int RunEncode(const ToolArgs& args)
{
    EncodeOptions options;
    if (const int usage = ParseOptions(args, options); usage != kExitOk)
        return usage;

    std::vector<uint8_t> sound;
    std::string error;
    if (!options.Audio.empty() && !ReadWaveAsMovieSound(options.Audio, sound, error))
        return Failure(error);
    CVidWriter writer(options.BaseDelay, std::move(sound));
    for (const std::string& path : options.Frames) {
        VidPicture picture;
        if (!ReadIndexedPicture(path, picture, error))
            return Failure(error);
        const VidWriteResult added = writer.AddFrame(picture, options.Delay);
        if (!added.Ok())
            return Failure("\"" + path + "\": " + added.Message);
    }
    std::vector<uint8_t> file;
    const VidWriteResult finished = writer.Finish(options.EndMarker, file);
    if (!finished.Ok())
        return Failure(finished.Message);
    if (!WriteFileWhole(options.Output, file, error))
        return Failure(error);

    const VidWriteStats& stats = writer.Stats();
    const uint32_t frames = stats.Run.Frames + stats.Delta.Frames + stats.DeltaFromRow.Frames;
    std::printf("%s: %u %s, %.3f s, %zu bytes; bytes per frame: %s, %s, %s\n", options.Output.c_str(), frames,
                frames == 1 ? "frame" : "frames", double(stats.DurationSamples) / kSamplesPerSecond, file.size(),
                PerFrame("run", stats.Run).c_str(), PerFrame("delta", stats.Delta).c_str(),
                PerFrame("delta from row", stats.DeltaFromRow).c_str());
    return kExitOk;
}
