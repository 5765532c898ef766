// Fuzzes what the encoder reads and what the export writes. The first byte
// picks the path, the second is a parameter, the rest is the file:
//   0: a picture (PNG, BMP, JPEG); an indexed one goes through the .vid
//      writer and back through the reader, pixel for pixel;
//   1: a WAVE file, through the writer and back, sample for sample;
//   2: a .vid movie, exported to AVI with compressor `parameter`, read back
//      by our AVI reader: a video sample per tick, the whole sound track;
//   3: a video's container (AVI, Ogg), for the length it declares.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "encode/picture_file.h"
#include "encode/wave_file.h"
#include "encode/declared_length.h"
#include "export/export_job.h"
#include "fuzz/input_file.h"
#include "platform/avifile/compressors.h"
#include "playback/picture_surface.h"
#include "tests/support/avi_reader.h"
#include "vid/decode.h"
#include "vid/movie.h"
#include "vid/vid_writer.h"

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_encode: %s\n", what);
        std::abort();
    }
}

// Writes `picture` (and `sound`) as a movie, reloads it, and returns it.
bool WriteAndReload(InputFile& movieFile, const VidPicture& picture, std::vector<uint8_t> sound, CVidMovie& movie)
{
    CVidWriter writer(0, std::move(sound));
    if (!writer.AddFrame(picture, 1).Ok())
        return false;
    std::vector<uint8_t> bytes;
    if (!writer.Finish(false, bytes).Ok())
        return false;
    Check(movieFile.Put(bytes.data(), bytes.size()), "cannot write the movie");
    Check(movie.Load(movieFile.Path.c_str()).Status == VidLoadStatus::Ok, "the written movie does not load");
    return true;
}

void Picture(InputFile& input, InputFile& movieFile)
{
    InputPicture picture;
    std::string error;
    if (!ReadPicture(input.Path, picture, error) || !picture.Indexed)
        return;
    const VidPicture& indexed = picture.Index;
    if (uint64_t(indexed.Width) * indexed.Height > 256 * 256)
        return;  // coding large pictures is slow and says nothing more
    CVidMovie movie;
    if (!WriteAndReload(movieFile, indexed, {}, movie))
        return;
    Check(movie.Frames().Count == 1, "not one frame");
    CPictureSurface surface(uint16_t(indexed.Width), uint16_t(indexed.Height));
    surface.Create(uint16_t(indexed.Width), uint16_t(indexed.Height));
    DecodeEntry(movie.Frames()[0], surface);
    for (uint32_t y = 0; y < indexed.Height; ++y) {
        const uint8_t* row = surface.Bits() + size_t(y) * surface.Stride();
        Check(std::memcmp(row, indexed.Pixels.data() + size_t(y) * indexed.Width, indexed.Width) == 0,
              "the pixels read back differ");
    }
}

void Wave(InputFile& input, InputFile& movieFile)
{
    std::vector<uint8_t> samples;
    std::string error;
    if (!ReadWaveAsMovieSound(input.Path, samples, error) || samples.size() > (1u << 22))
        return;
    const std::vector<uint8_t> expected = samples;
    const VidPicture frame {2, 2, {0, 0, 0, 0}, {{1, 2, 3}}};
    CVidMovie movie;
    if (!WriteAndReload(movieFile, frame, std::move(samples), movie))
        return;
    const CByteBuffer& track = movie.SoundTrack();
    Check(track.Length >= expected.size(), "the track is shorter than the sound");
    Check(expected.empty() || std::memcmp(track.Data, expected.data(), expected.size()) == 0,
          "the track is not the sound");
}

void Export(InputFile& input, uint8_t parameter)
{
    static CVidMovie movie;
    if (movie.Load(input.Path.c_str()).Status != VidLoadStatus::Ok || movie.Frames().Count == 0)
        return;
    const CVidFile& file = movie.File();
    const CGrowArray<CMovieFrame>& frames = movie.Frames();
    const uint64_t ticks = frames[frames.Count - 1].End / kSamplesPerTick + 1;
    if (uint32_t(file.Width()) * file.Height() > 128 * 128 || ticks > 4096)
        return;  // large or long exports are slow and say nothing more
    static const std::string avi = "/tmp/fuzz_encode-" + std::to_string(::getpid()) + ".avi";
    const auto compressors = AviCompressors();
    AVICOMPRESSOPTIONS options = DefaultExportOptions();
    options.fccType = ICTYPE_VIDEO;
    options.fccHandler = compressors[parameter % compressors.size()].Handler;
    options.dwQuality = 100u * parameter;
    CExportJob job(movie);
    if (job.BeginExport(avi, &options).Result < 0)
        return;
    for (;;) {
        const ExportProgress progress = job.Step();
        Check(progress.Status.Result >= 0, "an export step failed");
        if (progress.Done)
            break;
    }
    Check(job.Finish().Result >= 0, "the export could not be completed");
    CAviReader reader;
    Check(reader.Open(avi), "our reader refuses the export");
    Check(!reader.Streams().empty(), "no video stream");
    Check(reader.Streams()[0].Samples.size() == frames[frames.Count - 1].Start / kSamplesPerTick + 1,
          "not one video sample per tick up to the last frame");
    const CMovieFrame& first = frames[0];
    if (movie.HasSound() && first.Track->Length > first.Start) {
        Check(reader.Streams().size() == 2, "no sound stream");
        uint64_t bytes = 0;
        for (const AviSample& sample : reader.Streams()[1].Samples)
            bytes += sample.Size;
        Check(bytes == first.Track->Length - first.Start, "the sound stream is not the whole track");
    }
    std::remove(avi.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InputFile input;
    static InputFile movieFile;
    if (size < 2 || !input.Put(data + 2, size - 2))
        return 0;
    switch (data[0] % 4) {
    case 0:
        Picture(input, movieFile);
        break;
    case 1:
        Wave(input, movieFile);
        break;
    case 2:
        Export(input, data[1]);
        break;
    default:
        ReadDeclaredLength(input.Path);
        break;
    }
    return 0;
}
