// quenlo-tool encode OUT.vid INPUT... : pictures (indexed ones kept exactly,
// truecolour ones given palettes) or one video, with sound, into a movie.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <tuple>

#include <CLI/CLI.hpp>

#include "encode/declared_length.h"
#include "encode/fit_picture.h"
#include "encode/frame_times.h"
#include "encode/movie_encoder.h"
#include "encode/picture_file.h"
#include "encode/video_source.h"
#include "encode/wave_file.h"
#include "tool/files.h"
#include "tool/progress_line.h"
#include "tool/tool.h"
#include "vid/load_messages.h"
#include "vid/movie.h"
#include "vid/vid_writer.h"

namespace {

// Turns a list of pictures, or one video, into a .vid movie. The parser fills EncodeArguments with
// text, CheckOptions turns that into typed EncodeOptions, and RunEncode decides between pictures
// and video, reads the sound and calls EncodePictures or EncodeVideo. Both of these feed frames
// with a length in ticks to a CEncodeRun, whose encoder passes them to its writer; its Finish must
// come last, as it flushes the encoder and writes the output file. Errors travel up as a message
// and end in an exit code.
constexpr double kDefaultFps = 10;
constexpr uint32_t kMaxSide = 65535;
constexpr uint64_t kShortfall = kNanosecondsPerSecond / 4;  // of a video's pictures, beyond a tenth of its length

// What the parser fills in; CheckOptions turns it into EncodeOptions.
struct EncodeArguments
{
    std::vector<std::string> Paths;  // OUT.vid, then the inputs
    std::string Delay = "6";  // about 10 frames per second
    std::string BaseDelay = "0";
    std::string Fps;
    std::string Size;
    std::string Colors = "256";
    std::string Dither = "diffusion";
    std::string Palette = "scene";
    std::string Audio;
    bool NoAudio = false;
    bool EndMarker = false;
    bool Stats = false;
    bool Quiet = false;
    bool DelayGiven = false;  // --delay or --base-delay
};

struct EncodeOptions
{
    std::string Output;
    std::vector<std::string> Inputs;
    uint16_t Delay = 6;
    uint16_t BaseDelay = 0;
    bool DelayGiven = false;
    double Fps = 0;  // 0: not given
    uint32_t Width = 0, Height = 0;  // --size; 0: the input's
    std::string Audio;
    bool NoAudio = false;
    bool EndMarker = false;
    bool Stats = false;
    bool Quiet = false;  // no progress line, no last line
    EncodeSettings Settings;
};

bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height)
{
    const size_t x = text.find_first_of("xX");
    uint64_t w = 0, h = 0;
    if (x == std::string::npos || !ParseUnsigned(text.substr(0, x), kMaxSide, w)
        || !ParseUnsigned(text.substr(x + 1), kMaxSide, h) || w == 0 || h == 0)
        return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

bool ParseFps(const std::string& text, double& fps)
{
    // strtod by itself would also take signs, exponents, hexadecimal, "inf" and "nan"; letting
    // through digits and dots alone keeps those out.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    char* end = nullptr;
    fps = std::strtod(text.c_str(), &end);
    // Text that strtod did not use up is refused: "1.2.3" stops at the second dot, and "."
    // converts nothing and leaves end at its start. Refusing 0 matters because Fps == 0 means that
    // --fps was not given.
    return *end == '\0' && fps > 0 && fps <= 1000;
}

// Finds `text` among `names`; its index goes to `value`.
template <typename T, size_t N> bool ParseName(const std::string& text, const char* const (&names)[N], T& value)
{
    for (size_t i = 0; i < N; ++i) {
        if (text == names[i]) {
            value = T(i);
            return true;
        }
    }
    return false;
}

const char* const kDitherNames[] = {"none", "ordered", "diffusion"};  // in EncodeDither's order
const char* const kPaletteNames[] = {"movie", "scene", "frame"};  // in PaletteMode's order

// Checks what the parser filled in; the first plain argument is the output.
int CheckOptions(const EncodeArguments& args, EncodeOptions& options)
{
    for (const auto& [name, text, ticks] : {std::tuple {"--delay", &args.Delay, &options.Delay},
                                            std::tuple {"--base-delay", &args.BaseDelay, &options.BaseDelay}}) {
        uint64_t value = 0;
        if (!ParseUnsigned(*text, UINT16_MAX, value))
            return UsageError(std::string("encode: ") + name + " must be a number of ticks from 0 to 65535, got '"
                              + *text + "'");
        *ticks = uint16_t(value);
    }
    uint64_t colors = 0;
    if (!ParseUnsigned(args.Colors, 256, colors) || colors < 2)
        return UsageError("encode: --colors must be a number from 2 to 256, got '" + args.Colors + "'");
    options.Settings.Colors = uint32_t(colors);
    if (!ParseName(args.Dither, kDitherNames, options.Settings.Dither))
        return UsageError("encode: --dither must be none, ordered or diffusion, got '" + args.Dither + "'");
    if (!ParseName(args.Palette, kPaletteNames, options.Settings.Palette))
        return UsageError("encode: --palette must be movie, scene or frame, got '" + args.Palette + "'");
    if (!args.Size.empty() && !ParseSize(args.Size, options.Width, options.Height))
        return UsageError("encode: --size must be WIDTHxHEIGHT, each from 1 to 65535, got '" + args.Size + "'");
    if (!args.Fps.empty() && !ParseFps(args.Fps, options.Fps))
        return UsageError("encode: --fps must be a number of frames per second above 0 and at most 1000, got '"
                          + args.Fps + "'");
    if (args.Paths.size() < 2)
        return UsageError(UsageLine(kEncodeCommand));
    // Guards against a forgotten OUT.vid turning the first frame into a movie.
    if (!IsVidFileName(FileNameFromPath(args.Paths[0])))
        return UsageError("encode: the movie's name must end in .vid, got '" + args.Paths[0] + "'");
    if (options.Fps != 0 && args.DelayGiven)
        return UsageError("encode: --fps times the frames; it can't go with --delay or --base-delay");
    if (args.NoAudio && !args.Audio.empty())
        return UsageError("encode: --audio and --no-audio can't go together");
    if (args.Paths.size() > 2 && std::count(args.Paths.begin() + 1, args.Paths.end(), kStandardInputName) != 0)
        return UsageError("encode: - (a picture on standard input) must be the only input");
    options.Output = args.Paths[0];
    options.Inputs.assign(args.Paths.begin() + 1, args.Paths.end());
    options.DelayGiven = args.DelayGiven;
    options.Audio = args.Audio;
    options.NoAudio = args.NoAudio;
    options.EndMarker = args.EndMarker;
    options.Stats = args.Stats;
    options.Quiet = args.Quiet;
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

std::string SizeText(uint32_t width, uint32_t height) { return std::to_string(width) + " x " + std::to_string(height); }

// The first bytes of `path`; empty when it is no regular file or can't be
// read (reading it as a picture says why).
std::vector<uint8_t> Head(const std::string& path)
{
    std::string reason;
    if (path == kStandardInputName) {
        std::vector<uint8_t> bytes;
        ReadStandardInput(bytes, reason);
        bytes.resize(std::min<size_t>(bytes.size(), 32));
        return bytes;
    }
    if (!CheckInputFile(path, reason))
        return {};
    std::vector<uint8_t> head(32);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    head.resize(in ? head.size() : size_t(in.gcount()));
    return head;
}

bool HasPictureName(const std::string& path)
{
    std::string name = FileNameFromPath(path);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* picture : {"png", "bmp", "jpg", "jpeg", "gif", "tif", "tiff", "webp"}) {
        if (extension == picture)
            return true;
    }
    return false;
}

// --audio: a WAVE file as always (and what is no regular file, to be
// refused as such), any other sound through GStreamer; so is a WAVE file our
// reader does not take (24 bits, floats, more channels, mu-law...). When
// GStreamer can't either, our reader's refusal says why.
bool ReadSoundFile(const std::string& path, std::vector<uint8_t>& sound, std::string& error)
{
    const std::vector<uint8_t> head = Head(path);
    if (head.empty())
        return ReadWaveAsMovieSound(path, sound, error);
    if (head.size() >= 4 && std::equal(head.begin(), head.begin() + 4, "RIFF")) {
        if (ReadWaveAsMovieSound(path, sound, error))
            return true;
        // Only a WAVE file: another RIFF file (an AVI, say) is no sound track.
        const bool wave = head.size() >= 12 && std::equal(head.begin() + 8, head.begin() + 12, "WAVE");
        std::string ignored;
        return wave && ReadVideoSound(path, sound, ignored) && !sound.empty();
    }
    if (!ReadVideoSound(path, sound, error))
        return false;
    if (sound.empty()) {
        error = "\"" + path + "\" holds no sound.";
        return false;
    }
    return true;
}

RgbPicture RgbOf(const VidPicture& picture)
{
    RgbPicture rgb {picture.Width, picture.Height, std::vector<uint8_t>(picture.Pixels.size() * 3)};
    for (size_t i = 0; i < picture.Pixels.size(); ++i) {
        const VidColor c =
            picture.Pixels[i] < picture.Palette.size() ? picture.Palette[picture.Pixels[i]] : VidColor {};
        rgb.Pixels[i * 3] = c.Red;
        rgb.Pixels[i * 3 + 1] = c.Green;
        rgb.Pixels[i * 3 + 2] = c.Blue;
    }
    return rgb;
}

// One movie in the making: the writer, the palettes, the report.
class CEncodeRun
{
public:
    // The encoder is given a reference to the writer, and the frame callback captures this, so a
    // run must stay at the address where it was built. EncodePictures and EncodeVideo each keep it
    // as a local variable.
    CEncodeRun(const EncodeOptions& options, uint16_t baseDelay, std::vector<uint8_t> sound)
        : m_options(options), m_writer(baseDelay, std::move(sound)), m_encoder(m_writer, baseDelay, options.Settings)
    {
        m_encoder.OnFrame([this](const EncodedFrame& frame) {
            if (m_options.Stats)
                std::printf("{\"frame\": %u, \"start\": %llu, \"ticks\": %u, \"kind\": %u, \"bytes\": %llu, "
                            "\"palette\": %s, \"psnr\": %.2f}\n",
                            frame.Number, (unsigned long long)frame.Start, frame.Ticks, unsigned(frame.Kind),
                            (unsigned long long)frame.Bytes, frame.NewPalette ? "true" : "false", frame.Psnr);
        });
    }

    CMovieEncoder& Encoder() { return m_encoder; }
    // Makes Finish report the palette count and mean PSNR. A movie made only of indexed pictures
    // kept exactly never sets it, and its summary leaves those figures out.
    void SetQuantized() { m_quantized = true; }

    // The movie's size from its first picture, unless --size gives it.
    void TakeSize(uint32_t width, uint32_t height)
    {
        // A width of 0 means no size has been taken yet. The first call settles the size for the
        // whole run and later calls change nothing, so callers can call this for each picture.
        if (m_width != 0)
            return;
        m_width = m_options.Width;
        m_height = m_options.Height;
        if (m_width == 0) {
            m_width = width;
            m_height = height;
        }
    }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }

    int Finish()
    {
        VidWriteResult result = m_encoder.Flush();
        std::vector<uint8_t> file;
        if (result.Ok())
            result = m_writer.Finish(m_options.EndMarker, file);
        if (!result.Ok())
            return Failure(result.Message);
        std::string error;
        if (!WriteOutputFile(m_options.Output, file, error))
            return Failure(error);
        if (m_options.Quiet)
            return kExitOk;
        const VidWriteStats& stats = m_writer.Stats();
        const uint32_t frames = stats.Run.Frames + stats.Delta.Frames + stats.DeltaFromRow.Frames;
        std::string quality;
        if (m_quantized) {
            char text[96];
            std::snprintf(text, sizeof text, ", %u palette %s, mean PSNR %.2f dB", stats.PaletteBlocks,
                          stats.PaletteBlocks == 1 ? "block" : "blocks", m_encoder.MeanPsnr());
            quality = text;
        }
        std::printf("%s: %u %s, %.3f s, %zu bytes%s; bytes per frame: %s, %s, %s\n", m_options.Output.c_str(), frames,
                    frames == 1 ? "frame" : "frames", double(stats.DurationSamples) / kSamplesPerSecond, file.size(),
                    quality.c_str(), PerFrame("run", stats.Run).c_str(), PerFrame("delta", stats.Delta).c_str(),
                    PerFrame("delta from row", stats.DeltaFromRow).c_str());
        return kExitOk;
    }

private:
    const EncodeOptions& m_options;
    // The writer must stay declared before the encoder: members are built in this order and
    // destroyed in reverse, so the writer exists for the encoder's whole life.
    CVidWriter m_writer;
    CMovieEncoder m_encoder;
    bool m_quantized = false;
    uint32_t m_width = 0, m_height = 0;
};

// Scales a truecolour picture to the movie's size; refuses one of another
// size when no --size was given. Without --size a video's pixels stay as
// they are; with it, pixels that are not square are fitted by the shape the
// picture shows.
bool FitToMovie(CEncodeRun& run, const EncodeOptions& options, const std::string& path, RgbPicture& picture,
                std::string& error, uint32_t pixelWidth = 1, uint32_t pixelHeight = 1)
{
    run.TakeSize(picture.Width, picture.Height);
    if (picture.Width == run.Width() && picture.Height == run.Height()
        && (options.Width == 0 || pixelWidth == pixelHeight))
        return true;
    if (options.Width == 0) {
        error = "\"" + path + "\" is " + SizeText(picture.Width, picture.Height)
            + " pixels, but the movie's pictures are " + SizeText(run.Width(), run.Height())
            + "; give --size WIDTHxHEIGHT to scale them all to one size.";
        return false;
    }
    RgbPicture fitted;
    if (!FitPicture(picture, run.Width(), run.Height(), fitted, error, pixelWidth, pixelHeight))
        return false;
    picture = std::move(fitted);
    return true;
}

// Pictures scaled down to a movie of ordinary size may be larger than those
// coded at their own size.
uint64_t MaxInputPixels(const EncodeOptions& options)
{
    // The larger limit applies only if --size is given and that size is itself within
    // kCodedPicturePixels. Without --size, or with a bigger one, inputs are held to the coded
    // limit.
    const bool scaledDown = options.Width != 0 && uint64_t(options.Width) * options.Height <= kCodedPicturePixels;
    return scaledDown ? kScaledPicturePixels : kCodedPicturePixels;
}

// When each picture shows. Pictures take --delay ticks each, or are timed
// at --fps onto whole ticks; an animation's pictures take their own times.
class CPictureClock
{
public:
    CPictureClock(bool byDelay, uint16_t delay, uint16_t baseDelay, double fps)
        : m_byDelay(byDelay), m_delay(delay), m_baseDelay(baseDelay), m_fps(fps)
    {
    }

    // The delay of the next picture, shown for `duration` ns (0: a still picture).
    uint16_t Next(uint64_t duration)
    {
        uint64_t end = 0;
        if (duration != 0) {
            m_time += duration;
            end = TickAt(m_time);
            m_runStart = m_time;
            m_inRun = 0;
        } else if (m_byDelay) {
            end = m_tick + m_baseDelay + m_delay;
            m_time = TickTime(end);
            m_runStart = m_time;
        } else {
            m_time = m_runStart + FrameTime(++m_inRun, m_fps);
            end = TickAt(m_time);
        }
        const uint64_t ticks = end - std::min(end, m_tick);
        m_tick = std::max(m_tick, end);
        const uint64_t base = m_byDelay ? m_baseDelay : 0;
        return uint16_t(std::min<uint64_t>(ticks - std::min(ticks, base), UINT16_MAX));
    }

private:
    bool m_byDelay;
    uint16_t m_delay, m_baseDelay;
    double m_fps;
    uint64_t m_time = 0;  // ns: where the next picture starts
    uint64_t m_tick = 0;  // the tick it starts on
    uint64_t m_runStart = 0;  // ns: where the pictures timed at --fps began
    uint64_t m_inRun = 0;  // how many of them there have been
};

int EncodePictures(const EncodeOptions& options, std::vector<uint8_t> sound)
{
    // Indexed pictures alone keep today's timing: --delay ticks each.
    bool allIndexed = true;
    for (const std::string& path : options.Inputs) {
        bool indexed = false;
        allIndexed = allIndexed && IsPictureStart(Head(path), indexed) && indexed;
    }
    const bool byDelay = options.Fps == 0 && (options.DelayGiven || allIndexed);
    CPictureClock clock(byDelay, options.Delay, options.BaseDelay, options.Fps != 0 ? options.Fps : kDefaultFps);
    CEncodeRun run(options, byDelay ? options.BaseDelay : 0, std::move(sound));
    CProgressLine bar(1, options.Quiet);
    std::string error;
    const uint64_t maxPixels = MaxInputPixels(options);
    for (size_t i = 0; i < options.Inputs.size(); ++i) {
        const std::string& path = options.Inputs[i];
        std::vector<InputPicture> pictures;
        if (!ReadPictures(path, pictures, error, maxPixels))
            return Failure(error);
        for (InputPicture& picture : pictures) {
            const uint16_t delay = clock.Next(picture.Duration);
            VidWriteResult added;
            if (picture.Indexed) {
                run.TakeSize(picture.Index.Width, picture.Index.Height);
                // Sides a .vid picture can't have come without pixels: the
                // writer refuses them, --size or not.
                const bool codable = picture.Index.Width != 0 && picture.Index.Height != 0
                    && picture.Index.Width <= kMaxSide && picture.Index.Height <= kMaxSide;
                if (options.Width == 0 || !codable
                    || (picture.Index.Width == run.Width() && picture.Index.Height == run.Height())) {
                    added = run.Encoder().AddIndexed(picture.Index, delay);
                } else {
                    picture.Rgb = RgbOf(picture.Index);
                    picture.Indexed = false;
                }
            }
            if (!picture.Indexed) {
                run.SetQuantized();
                if (!FitToMovie(run, options, path, picture.Rgb, error))
                    return Failure(error);
                added = run.Encoder().AddPicture(std::move(picture.Rgb), delay);
            }
            if (!added.Ok())
                return Failure("\"" + path + "\": " + added.Message);
        }
        bar.Show(0, uint32_t(i + 1), uint32_t(options.Inputs.size()), i + 1 == options.Inputs.size());
    }
    bar.End();
    return run.Finish();
}

// The refusal of a video whose pictures end at `shown` well before the
// length `said` it gives, or whose Ogg video stream has no last page; empty
// when neither holds.
std::string CutShortMessage(const std::string& path, const DeclaredLength& declared, uint64_t said, uint64_t shown)
{
    if (declared.Ended && (said == 0 || shown + kShortfall >= said - said / 10))
        return {};
    char text[200];
    if (declared.Ended)
        std::snprintf(text, sizeof text,
                      "\" is cut short or damaged: its pictures end at %.2f s of the %.2f s it says it lasts.",
                      double(shown) / kNanosecondsPerSecond, double(said) / kNanosecondsPerSecond);
    else
        std::snprintf(text, sizeof text,
                      "\" is cut short or damaged: its pictures end at %.2f s, and the file ends without "
                      "its video stream's last page.",
                      double(shown) / kNanosecondsPerSecond);
    return "\"" + path + text;
}

int EncodeVideo(const EncodeOptions& options, std::vector<uint8_t> sound)
{
    const std::string& path = options.Inputs.front();
    std::string error;
    CVideoSource source;
    if (!source.Open(path, true, error, MaxInputPixels(options)))
        return Failure(error);
    CEncodeRun run(options, 0, std::move(sound));
    run.SetQuantized();
    CProgressLine bar(1, options.Quiet);
    uint32_t estimate = 0;  // frames, from the length GStreamer gives
    // A frame is written once the next one says how long it shows; of
    // frames on one tick, the last is kept.
    VideoFrame pending, next;
    bool hasPending = false;
    uint64_t pendingTick = 0, interval = 0;
    uint32_t count = 0;
    const auto write = [&](uint64_t endTick) {
        const uint64_t ticks = endTick - pendingTick;
        if (ticks > UINT16_MAX) {
            error = "\"" + path + "\": a picture at " + std::to_string(pending.Time / kNanosecondsPerSecond)
                + " s would show for more than 65535 ticks (about 18 minutes), longer than a .vid frame can.";
            return false;
        }
        const VidWriteResult added = run.Encoder().AddPicture(std::move(pending.Picture), uint16_t(ticks));
        if (!added.Ok())
            error = "\"" + path + "\": " + added.Message;
        return added.Ok();
    };
    while (source.Next(next, error)) {
        if (!FitToMovie(run, options, path, next.Picture, error, next.PixelWidth, next.PixelHeight))
            return Failure(error);
        const uint64_t tick = TickAt(next.Time);
        if (hasPending && tick > pendingTick) {
            interval = next.Time - pending.Time;
            if (!write(tick))
                return Failure(error);
        }
        if (!hasPending || tick > pendingTick)
            pendingTick = tick;
        pending = std::move(next);
        next = {};
        hasPending = true;
        ++count;
        if (const uint64_t duration = source.Duration(); duration != 0 && interval != 0)
            estimate = uint32_t(std::min<uint64_t>(duration / interval, UINT32_MAX));
        bar.Show(0, count, std::max(estimate, count), false);
    }
    // Decoders end a file cut short or damaged quietly, or give up on it
    // (newer GStreamer's do): either way what the file says of its own
    // length tells it apart from a file that is simply unreadable.
    const DeclaredLength declared = ReadDeclaredLength(path);
    if (!error.empty() || !hasPending) {
        const std::string cut =
            CutShortMessage(path, declared, declared.Nanoseconds, hasPending ? pending.Time + pending.Duration : 0);
        if (!cut.empty())
            return Failure(cut);
        return Failure(!error.empty() ? error : "\"" + path + "\" holds no pictures.");
    }
    // The last frame shows as long as the file says, or as long as the one before.
    const uint64_t last = pending.Duration != 0 ? pending.Duration
        : interval != 0                         ? interval
                                                : uint64_t(kNanosecondsPerSecond / kDefaultFps);
    // AVI and Ogg demuxers give the length of what they found, of the
    // longest stream: there the file's own length of its video counts.
    const std::string cut = CutShortMessage(
        path, declared, declared.Nanoseconds != 0 ? declared.Nanoseconds : source.Duration(), pending.Time + last);
    if (!cut.empty())
        return Failure(cut);
    if (!write(std::max(pendingTick + 1, TickAt(pending.Time + last))))
        return Failure(error);
    bar.Show(0, count, count, true);
    bar.End();
    return run.Finish();
}


int RunEncode(EncodeArguments& args)
{
    EncodeOptions options;
    if (const int usage = CheckOptions(args, options); usage != kExitOk)
        return usage;

    // One input that is no picture is a video; standard input is one picture.
    bool indexed = false;
    const std::vector<uint8_t> head = Head(options.Inputs.front());
    const bool video = options.Inputs.size() == 1 && !head.empty() && !IsPictureStart(head, indexed)
        && !HasPictureName(options.Inputs.front()) && options.Inputs.front() != kStandardInputName;
    if (video && (options.Fps != 0 || options.DelayGiven))
        return UsageError(
            "encode: a video's frames keep their own times; --fps, --delay and --base-delay are for pictures");

    std::vector<uint8_t> sound;
    std::string error;
    std::vector<std::string> inputs = options.Inputs;
    if (!options.Audio.empty())
        inputs.push_back(options.Audio);
    if (!CheckOutputPath(options.Output, inputs, false, error))
        return Failure(error);
    if (!options.NoAudio && !options.Audio.empty() && !ReadSoundFile(options.Audio, sound, error))
        return Failure(error);
    if (!options.NoAudio && options.Audio.empty() && video && !ReadVideoSound(options.Inputs.front(), sound, error))
        return Failure(error);
    return video ? EncodeVideo(options, std::move(sound)) : EncodePictures(options, std::move(sound));
}

ToolRunner DefineEncode(CLI::App& command)
{
    auto args = std::make_shared<EncodeArguments>();
    command.add_option("PATHS", args->Paths);
    CLI::Option* delay =
        command.add_option("--delay", args->Delay, "ticks each picture shows (default 6; a tick is 185 samples)")
            ->type_name("TICKS");
    CLI::Option* baseDelay =
        command.add_option("--base-delay", args->BaseDelay, "ticks added to every frame's delay (default 0)")
            ->type_name("TICKS");
    command
        .add_option("--fps", args->Fps,
                    "pictures per second, timed onto whole ticks (default 10 for truecolour pictures)")
        ->type_name("F");
    command.add_option("--size", args->Size, "the movie's size; pictures are scaled to fit, with black bars")
        ->type_name("WxH");
    command.add_option("--colors", args->Colors, "at most this many colours in a palette (2 to 256, default 256)")
        ->type_name("N");
    command.add_option("--dither", args->Dither, "none, ordered or diffusion (default)")->type_name("HOW");
    command.add_option("--palette", args->Palette, "a palette for the whole movie, each scene (default) or each frame")
        ->type_name("movie|scene|frame");
    command
        .add_option("--audio", args->Audio,
                    "the sound track (a WAVE file, or any sound GStreamer decodes), in place of a video's own")
        ->type_name("SOUND.wav");
    command.add_flag("--no-audio", args->NoAudio, "no sound, not even a video's own");
    command.add_flag("--end-marker", args->EndMarker, "end the movie with an end marker block");
    command.add_flag("--stats", args->Stats, "print each frame's figures as a JSON line");
    command.add_flag("--quiet", args->Quiet, "no progress line and no last line");
    return [args, delay, baseDelay] {
        args->DelayGiven = delay->count() != 0 || baseDelay->count() != 0;
        return RunEncode(*args);
    };
}

}  // namespace

const ToolCommand kEncodeCommand = {
    "encode",
    "encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS] [--audio SOUND.wav] [--end-marker]\n"
    "encode OUT.vid PICTURE...|VIDEO [--size WxH] [--fps F] [--colors N] [--dither none|ordered|diffusion] "
    "[--palette movie|scene|frame] [--audio SOUND.wav|--no-audio] [--stats]",
    "Writes a movie from pictures in the order given (indexed PNG and BMP kept exactly; truecolour PNG, JPEG, BMP, "
    "GIF, TIFF and WebP quantised; an animated GIF's pictures at their own delays) or from one video, with a steady "
    "palette.",
    DefineEncode};
