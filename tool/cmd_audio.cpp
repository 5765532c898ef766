// quenlo-tool audio FILE.vid OUT.wav (or - for standard output)

#include "tool/files.h"
#include "tool/tool.h"

namespace {

// Checks both paths before loading the movie, so a refused output name costs no decoding. A wrong
// argument count or output kind ends as a usage error; path, load and write problems end as
// failures.
int RunAudio(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return UsageError(UsageLine(kAudioCommand));
    std::string error;
    if (!CheckOutputPath(args[1], {args[0]}, true, error))
        return Failure(error);
    if (OutputKindOf("audio", args[1], {{".wav", "8-bit mono 11025 Hz WAVE"}}, error) < 0)
        return UsageError(error);
    CVidMovie movie;
    if (!LoadMovieForTool(movie, args[0], error))
        return Failure(error);
    const CByteBuffer& track = movie.SoundTrack();
    // A movie without sound is no error: length 0 yields a file of just the 44 header bytes.
    const uint32_t length = movie.HasSound() ? track.Length : 0;

    // Canonical 44-byte header: PCM, 1 channel, 11025 Hz, 8 bits.
    std::vector<uint8_t> wav;
    wav.reserve(44 + length);
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 leading bytes, so 1000 samples give 1036 here and 1000 in
    // the data chunk.
    PutU32(wav, 36 + length);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutU32(wav, 16);
    PutU16(wav, 1);
    PutU16(wav, 1);
    PutU32(wav, kSamplesPerSecond);
    // Bytes per second equal the sample rate only because a sample frame is one byte; another
    // width or channel count changes this and the block size below.
    PutU32(wav, kSamplesPerSecond);
    PutU16(wav, 1);
    PutU16(wav, 8);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutU32(wav, length);
    wav.insert(wav.end(), track.Data, track.Data + length);
    if (!WriteOutputFile(args[1], wav, error))
        return Failure(error);
    return kExitOk;
}

}  // namespace

const ToolCommand kAudioCommand = {
    "audio", "audio FILE.vid OUT.wav",
    "Writes a movie's assembled sound track as 8-bit mono 11025 Hz WAVE; OUT.wav - is standard output.",
    [](CLI::App& command) { return PlainArguments(command, RunAudio); }};
