// Our AVI file services, read back by our reader and by avidemux.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>

#include <sys/stat.h>

#include <turbojpeg.h>

#include "platform/avifile/avifile.h"
#include "platform/avifile/compressors.h"
#include "tests/support/avi_gstreamer.h"
#include "tests/support/export_support.h"
#include "tests/support/avi_reader.h"

namespace {

constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');
constexpr FOURCC kMpng = MakeFourCC('M', 'P', 'N', 'G');

// Ties AVIFileInit to AVIFileExit by scope, so a test that returns early from a failed ASSERT
// still leaves the library as it found it. OpenNeedsTheLibraryInitialised relies on that balance.
class CAviLibrary
{
public:
    CAviLibrary() { AVIFileInit(); }
    ~CAviLibrary() { AVIFileExit(); }
};

AVISTREAMINFOA VideoInfo()
{
    // The other fields stay zero. Rate over scale gives 2205 / 37, about 59.6 pictures a second,
    // so one tick lasts 37 / 2205 s. The tests below work out their times from this pair.
    AVISTREAMINFOA info {};
    info.fccType = streamtypeVIDEO;
    info.dwScale = 37;
    info.dwRate = 2205;
    return info;
}

// 8-bit mono with a block of one byte: bytes, samples and positions in the sound are the same
// number, and 11025 of them make one second.
constexpr WAVEFORMATEX kPcm = {WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};

AVISTREAMINFOA AudioInfo()
{
    AVISTREAMINFOA info {};
    info.fccType = streamtypeAUDIO;
    info.dwScale = 1;
    info.dwRate = 11025;
    // A sample size of 1 marks samples of fixed size, so one chunk may hold many of them. The
    // video stream leaves it at 0, where a chunk is one picture.
    info.dwSampleSize = 1;
    return info;
}

// A file with a video stream of 24-bit 4 x 2 pictures and a PCM stream.
struct CTwoStreamFile
{
    // The checks are EXPECT because ASSERT returns from the function, which a constructor can't
    // do. Both streams are created before either gets its format, and video comes first, which
    // makes it stream 0 and sound stream 1 in the file read back.
    explicit CTwoStreamFile(const std::string& path)
    {
        EXPECT_EQ(AVIFileOpenA(&File, path.c_str(), OF_WRITE | OF_CREATE, nullptr), 0);
        const AVISTREAMINFOA video = VideoInfo();
        const AVISTREAMINFOA audio = AudioInfo();
        EXPECT_EQ(AVIFileCreateStreamA(File, &Video, &video), 0);
        EXPECT_EQ(AVIFileCreateStreamA(File, &Audio, &audio), 0);
        const BITMAPINFOHEADER picture = DibHeader(4, 2, 24);
        EXPECT_EQ(AVIStreamSetFormat(Video, 0, &picture, sizeof picture), 0);
        EXPECT_EQ(AVIStreamSetFormat(Audio, 0, &kPcm, sizeof kPcm), 0);
    }
    // Lets go of the streams before the file, and returns the result of the file's release, where
    // an earlier failed write is reported. The destructor doesn't do this, so a test calls it
    // once, before reading the file, and leaves the pointers alone afterwards.
    HRESULT Close()
    {
        AVIStreamRelease(Audio);
        AVIStreamRelease(Video);
        return AVIFileRelease(File);
    }

    // Declared first so that the library is initialised before the constructor's body opens the
    // file, and exited only when the fixture goes.
    CAviLibrary Library;
    PAVIFILE File = nullptr;
    PAVISTREAM Video = nullptr;
    PAVISTREAM Audio = nullptr;
};

// One 4 x 2 picture filled with one value: a row is 4 * 3 = 12 bytes, already a multiple of four,
// and two rows make 24.
std::vector<uint8_t> Frame(uint8_t value) { return std::vector<uint8_t>(24, value); }

TEST(AviFile, PlainLayoutWithGapsFilledByEmptySamples)
{
    const std::string path = TempPath("plain.avi");
    CTwoStreamFile file(path);
    std::vector<uint8_t> sound(11025);
    // The values count up and wrap after 255, so sound that is lost or moved on the way shows up
    // in the comparison at the end.
    std::iota(sound.begin(), sound.end(), uint8_t(0));
    ASSERT_EQ(AVIStreamWrite(file.Audio, 0, 11025, sound.data(), 11025, 0, nullptr, nullptr), 0);
    // Leaves out ticks 1, 3 and 4. The last picture is at 5, so the file must hold 6 samples, with
    // empty ones standing in for the three left out.
    for (int32_t position : {0, 2, 5})
        ASSERT_EQ(AVIStreamWrite(file.Video, position, 1, Frame(uint8_t(position)).data(), 24, AVIIF_KEYFRAME, nullptr,
                                 nullptr),
                  0);
    ASSERT_EQ(file.Close(), 0);

    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_EQ(reader.RiffForms(), std::vector<FOURCC> {kFourCCAvi});
    EXPECT_EQ(reader.HdrlChunks(), (std::vector<FOURCC> {kFourCCAvih, kFourCCStrl, kFourCCStrl}));
    EXPECT_FALSE(reader.HasOdml());
    const AVIMAINHEADER& main = reader.MainHeader();
    // 37 / 2205 s is 16780.05 microseconds, kept as a whole number.
    EXPECT_EQ(main.dwMicroSecPerFrame, 16780u);
    EXPECT_EQ(main.dwFlags, AVIF_HASINDEX | AVIF_ISINTERLEAVED);
    EXPECT_EQ(main.dwTotalFrames, 6u);
    EXPECT_EQ(main.dwStreams, 2u);
    EXPECT_EQ(main.dwWidth, 4u);
    EXPECT_EQ(main.dwHeight, 2u);
    EXPECT_GE(main.dwSuggestedBufferSize, 5512u);

    ASSERT_EQ(reader.Streams().size(), 2u);
    const AviStreamRead& video = reader.Streams()[0];
    EXPECT_EQ(video.StrlChunks, (std::vector<FOURCC> {kFourCCStrh, kFourCCStrf}));
    EXPECT_EQ(video.ChunkId, MakeFourCC('0', '0', 'd', 'b'));
    EXPECT_EQ(video.Header.dwLength, 6u);
    ASSERT_EQ(video.Samples.size(), 6u);
    // Indexed by tick: the zeros are the filled gaps at 1, 3 and 4. A filler must not be marked as
    // a key frame, since it has no picture of its own.
    const uint32_t sizes[] = {24, 0, 24, 0, 0, 24};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(video.Samples[i].Size, sizes[i]) << i;
        EXPECT_EQ(video.Samples[i].KeyFrame, sizes[i] != 0) << i;
    }
    std::vector<uint8_t> data;
    // The picture was filled with its own position, so reading 5 back shows that the fillers
    // didn't shift the index.
    ASSERT_TRUE(reader.ReadSample(0, 5, data));
    EXPECT_EQ(data, Frame(5));

    const AviStreamRead& audio = reader.Streams()[1];
    EXPECT_EQ(audio.ChunkId, MakeFourCC('0', '1', 'w', 'b'));
    EXPECT_EQ(audio.Header.dwLength, 11025u);
    EXPECT_EQ(
        audio.Format,
        std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&kPcm), reinterpret_cast<const uint8_t*>(&kPcm) + 18));
    EXPECT_EQ(StreamBytes(reader, 1), sound);
}

TEST(AviFile, WritingOverALongerFileLeavesNothingOfIt)
{
    const std::string path = TempPath("over.avi");
    {
        // The stream is a temporary, closed at the end of this statement, so the whole 1 MiB is on
        // disk before the AVI file is opened over it.
        std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
    }
    CTwoStreamFile file(path);
    ASSERT_EQ(AVIStreamWrite(file.Video, 0, 1, Frame(7).data(), 24, AVIIF_KEYFRAME, nullptr, nullptr), 0);
    ASSERT_EQ(file.Close(), 0);

    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    uint32_t riffBytes = 0;
    std::ifstream in(path, std::ios::binary);
    // Bytes 4 to 7 of a RIFF file hold the size of what follows the first 8 bytes. If any of the
    // old 1 MiB were left after the new file's end, the file would be longer than that size plus
    // 8.
    in.seekg(4).read(reinterpret_cast<char*>(&riffBytes), 4);
    EXPECT_EQ(std::filesystem::file_size(path), uint64_t(riffBytes) + 8);
}

TEST(AviFile, SoundIsLaidInAheadOfThePictures)
{
    const std::string path = TempPath("interleaved.avi");
    CTwoStreamFile file(path);
    const uint32_t seconds = 4;
    std::vector<uint8_t> sound(11025 * seconds, 128);
    ASSERT_EQ(
        AVIStreamWrite(file.Audio, 0, int32_t(sound.size()), sound.data(), int32_t(sound.size()), 0, nullptr, nullptr),
        0);
    // 2205 * 4 / 37 is 238 whole ticks. Writing every third one ends at tick 237, so with the gaps
    // filled the reader must find 237 + 1 = 238 samples.
    const int32_t ticks = int32_t(2205 * seconds / 37);
    for (int32_t tick = 0; tick < ticks; tick += 3)
        ASSERT_EQ(AVIStreamWrite(file.Video, tick, 1, Frame(1).data(), 24, AVIIF_KEYFRAME, nullptr, nullptr), 0);
    ASSERT_EQ(file.Close(), 0);

    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    const AviStreamRead& video = reader.Streams()[0];
    const AviStreamRead& audio = reader.Streams()[1];
    ASSERT_EQ(video.Samples.size(), size_t((ticks - 1) / 3 * 3 + 1));
    ASSERT_GT(audio.Samples.size(), 8u);
    // Before each picture lies the sound of its time and 0.4 to 0.5 s more;
    // never the whole track up front.
    size_t a = 0;
    // Bytes of sound lying before the current picture in the file. At one byte a sample, dividing
    // by 11025 gives seconds. Neither this nor the index starts again for the next picture, so the
    // sound is walked once.
    uint64_t laid = 0;
    for (size_t v = 0; v < video.Samples.size(); ++v) {
        while (a < audio.Samples.size() && audio.Samples[a].Offset < video.Samples[v].Offset)
            laid += audio.Samples[a++].Size;
        const double time = v * 37.0 / 2205;
        const double lead = laid / 11025.0 - time;
        // The lower bound can hold only while sound is left to lay in. The last picture is at 237
        // * 37 / 2205 = 3.98 s, so even the full 4 s lead it by just 0.02 s.
        if (laid < sound.size()) {
            EXPECT_GE(lead, 0.4) << "picture " << v;
        }
        // One tick of slack, about 0.017 s, on top of the half second.
        EXPECT_LE(lead, 0.5 + 37.0 / 2205) << "picture " << v;
    }
}

struct OpenCase
{
    const char* Name;
    std::string Path;
    uint32_t Mode;
    HRESULT Result;
};

TEST(AviFile, OpenRefusals)
{
    const std::string directory = TempPath("a-directory");
    std::filesystem::create_directories(directory);
    // Opening a pipe for writing normally waits until someone reads it. This case expects a
    // refusal instead, so an open that waits would hang the test here.
    const std::string fifo = TempPath("a-fifo");
    ::mkfifo(fifo.c_str(), 0600);
    const OpenCase cases[] = {
        {"missing-folder", TempPath("no/such/folder.avi"), OF_WRITE | OF_CREATE, AVIERR_FILEOPEN},
        {"a-directory", directory, OF_WRITE | OF_CREATE, AVIERR_FILEOPEN},
        {"a-fifo-without-reader", fifo, OF_WRITE | OF_CREATE, AVIERR_FILEOPEN},
        {"read-mode", TempPath("read.avi"), 0, AVIERR_UNSUPPORTED},
    };
    CAviLibrary library;
    for (const OpenCase& c : cases) {
        // Starts from a pointer that isn't null, to show that a refused open sets it to null
        // rather than leaving it as it was.
        PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
        EXPECT_EQ(AVIFileOpenA(&file, c.Path.c_str(), c.Mode, nullptr), c.Result) << c.Name;
        EXPECT_EQ(file, nullptr) << c.Name;
    }
    std::filesystem::remove(fifo);
}

TEST(AviFile, OpenNeedsTheLibraryInitialised)
{
    PAVIFILE file = nullptr;
    EXPECT_EQ(AVIFileOpenA(&file, TempPath("uninit.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_INTERNAL);
    {
        // The inner scope ends the library's use before the last check, which must then fail just
        // as the first did.
        CAviLibrary library;
        ASSERT_EQ(AVIFileOpenA(&file, TempPath("init.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), 0);
        EXPECT_EQ(AVIFileRelease(file), 0);
    }
    EXPECT_EQ(AVIFileOpenA(&file, TempPath("exited.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_INTERNAL);
}

TEST(AviFile, StreamRefusals)
{
    CAviLibrary library;
    PAVIFILE file = nullptr;
    ASSERT_EQ(AVIFileOpenA(&file, TempPath("refusals.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), 0);
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOA text = VideoInfo();
    text.fccType = MakeFourCC('t', 'x', 't', 's');
    EXPECT_EQ(AVIFileCreateStreamA(file, &stream, &text), AVIERR_UNSUPPORTED);
    AVISTREAMINFOA noRate = VideoInfo();
    noRate.dwRate = 0;
    EXPECT_EQ(AVIFileCreateStreamA(file, &stream, &noRate), AVIERR_BADPARAM);

    const AVISTREAMINFOA info = VideoInfo();
    ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), 0);
    const std::vector<uint8_t> frame = Frame(7);
    // The order of the calls from here on matters: this write must come before the format is set,
    // and the last attempt to set the format must come after a write.
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, frame.data(), 24, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADFORMAT);
    const BITMAPINFOHEADER picture = DibHeader(4, 2, 24);
    EXPECT_EQ(AVIStreamSetFormat(stream, 1, &picture, sizeof picture), AVIERR_UNSUPPORTED);
    // 20 bytes is less than the 40 of a BITMAPINFOHEADER. The refusal leaves the stream without a
    // format, so the full header is still accepted next.
    EXPECT_EQ(AVIStreamSetFormat(stream, 0, &picture, 20), AVIERR_BADFORMAT);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &picture, sizeof picture), 0);
    ASSERT_EQ(AVIStreamWrite(stream, 3, 1, frame.data(), 24, AVIIF_KEYFRAME, nullptr, nullptr), 0);
    // Positions must rise: after 3, both 3 again and 2 are refused.
    EXPECT_EQ(AVIStreamWrite(stream, 3, 1, frame.data(), 24, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamWrite(stream, 2, 1, frame.data(), 24, AVIIF_KEYFRAME, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamSetFormat(stream, 0, &picture, sizeof picture), AVIERR_UNSUPPORTED);
    AVIStreamRelease(stream);
    // Refused calls don't count as failed writes, so the file still closes with success.
    EXPECT_EQ(AVIFileRelease(file), 0);
}

TEST(AviFile, AFailedWriteMakesTheLastReleaseFail)
{
    const std::string path = TempPath("too-big.avi");
    CTwoStreamFile file(path);
    std::vector<uint8_t> big(200000, 5);
    HRESULT result = 0;
    {
        CFileSizeLimit limit(100000);
        // The failure may come at any of the four writes, so a writer that holds data back before
        // it reaches the disk passes too.
        for (int32_t i = 0; i < 4 && result == 0; ++i)
            result =
                AVIStreamWrite(file.Video, i, 1, big.data(), int32_t(big.size()), AVIIF_KEYFRAME, nullptr, nullptr);
        EXPECT_EQ(result, AVIERR_FILEWRITE);
        // Position 9 would be a valid next one, so this shows that the error stays with the file
        // after the first failure.
        EXPECT_EQ(AVIStreamWrite(file.Video, 9, 1, big.data(), int32_t(big.size()), AVIIF_KEYFRAME, nullptr, nullptr),
                  AVIERR_FILEWRITE);
        // Closed inside the block so that the limit still holds while the file is finished.
        EXPECT_EQ(file.Close(), AVIERR_FILEWRITE);
    }
}

TEST(AviCompressors, Registry)
{
    ASSERT_EQ(AviCompressors().size(), 3u);
    EXPECT_EQ(AviCompressors()[0].Handler, comptypeDIB);
    EXPECT_TRUE(FindAviCompressor(kMjpg) != nullptr && !FindAviCompressor(kMjpg)->Lossless);
    EXPECT_TRUE(FindAviCompressor(kMjpg)->UsesQuality);
    EXPECT_TRUE(FindAviCompressor(kMpng)->Lossless);
    EXPECT_EQ(FindAviCompressor(0), nullptr);
    EXPECT_EQ(MakeAviCompressor(MakeFourCC('c', 'v', 'i', 'd'), 10000), nullptr);
}

TEST(AviCompressors, RefuseWhatIsNotA24BitPlainPicture)
{
    for (FOURCC handler : {comptypeDIB, kMjpg, kMpng}) {
        BITMAPINFOHEADER eight = DibHeader(4, 2, 24);
        // Each header is wrong in one respect only, the depth here and the compression below, so
        // neither refusal can hide a missing check for the other.
        eight.biBitCount = 8;
        BITMAPINFOHEADER packed = DibHeader(4, 2, 24);
        packed.biCompression = kMjpg;
        BITMAPINFOHEADER output {};
        EXPECT_EQ(MakeAviCompressor(handler, 10000)->Begin(eight, output), AVIERR_BADFORMAT);
        EXPECT_EQ(MakeAviCompressor(handler, 10000)->Begin(packed, output), AVIERR_BADFORMAT);
    }
}

// A bottom-up 24-bit picture of pixel art: hard-edged blocks of saturated
// colours and single-pixel dots.
std::vector<uint8_t> PixelArt(uint32_t width, uint32_t height)
{
    // Rows are padded to four bytes: a width of 10 takes 30 bytes, stored as 32. The padding stays
    // zero, which lets whole buffers be compared.
    const uint32_t stride = DibStride(width, 24);
    std::vector<uint8_t> bits(size_t(stride) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = bits.data() + size_t(y) * stride + 3 * x;
            // One pixel in eleven along a row, shifted from row to row: x = 0 and 11 in row 0, x =
            // 9 and 20 in row 1. Dots set blue and red to 255 but keep the block's green.
            const bool dot = (x * 7 + y * 3) % 11 == 0;
            p[0] = dot ? 255 : uint8_t((x / 8) % 2 ? 0 : 252);
            p[1] = uint8_t((y / 5) % 2 ? 64 : 0);
            // Red steps through 0, 120 and 240 as the blocks go right or up, so a picture with its
            // rows reversed differs widely.
            p[2] = dot ? 255 : uint8_t((x / 8 + y / 5) % 3 * 120);
        }
    }
    return bits;
}

TEST(AviCompressors, PngSamplesAreTheExactPicture)
{
    for (const int32_t height : {13, -13}) {  // bottom-up and top-down rows
        const BITMAPINFOHEADER input = DibHeader(10, height, 24);
        const std::vector<uint8_t> bits = PixelArt(10, 13);
        // The lowest quality, to show that it has no effect on the exactness of a lossless
        // compressor.
        auto png = MakeAviCompressor(kMpng, 0);
        BITMAPINFOHEADER output {};
        ASSERT_EQ(png->Begin(input, output), 0);
        EXPECT_EQ(output.biCompression, kMpng);
        // The output is described with a positive height whichever way the input's rows run.
        EXPECT_EQ(output.biHeight, 13);
        const uint8_t* sample = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(png->Compress(bits.data(), sample, bytes), 0);

        std::vector<uint8_t> decoded = PngToDib(std::vector<uint8_t>(sample, sample + bytes), 10, 13);
        // The same bytes serve as input for both heights, but with -13 their first row is the top
        // one. The decoded rows are bottom-up, so they are turned over before comparing.
        if (height < 0)
            decoded = FlipRows(decoded, DibStride(10, 24));
        EXPECT_EQ(decoded, bits) << "height " << height;
    }
}

TEST(AviCompressors, MotionJpegKeepsFullColourAndFollowsQuality)
{
    const BITMAPINFOHEADER input = DibHeader(64, 40, 24);
    const std::vector<uint8_t> bits = PixelArt(64, 40);
    std::vector<unsigned long> sizes;
    for (const uint32_t quality : {0u, 5000u, 10000u}) {
        auto jpeg = MakeAviCompressor(kMjpg, quality);
        BITMAPINFOHEADER output {};
        ASSERT_EQ(jpeg->Begin(input, output), 0);
        EXPECT_EQ(output.biCompression, kMjpg);
        const uint8_t* sample = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(jpeg->Compress(bits.data(), sample, bytes), 0);
        sizes.push_back(bytes);

        tjhandle decoder = tjInitDecompress();
        int width = 0, height = 0, subsampling = -1, colourspace = -1;
        ASSERT_EQ(tjDecompressHeader3(decoder, sample, bytes, &width, &height, &subsampling, &colourspace), 0);
        EXPECT_EQ(width, 64);
        EXPECT_EQ(height, 40);
        // 4:4:4 keeps colour at full resolution. With fewer colour samples, the single-pixel dots
        // would bleed into their neighbours.
        EXPECT_EQ(subsampling, TJSAMP_444);
        std::vector<uint8_t> decoded(bits.size());
        // The flag writes the bottom row first, as in the input. A row of 64 * 3 = 192 bytes needs
        // no padding, so the two buffers match byte for byte in layout.
        ASSERT_EQ(tjDecompress2(decoder, sample, bytes, decoded.data(), 64, 64 * 3, 40, TJPF_BGR, TJFLAG_BOTTOMUP), 0);
        tjDestroy(decoder);
        // Only the best quality is held to the original's colours; the lower ones are judged by
        // size alone.
        if (quality == 10000) {
            int worst = 0;
            for (size_t i = 0; i < bits.size(); ++i)
                worst = std::max(worst, std::abs(int(decoded[i]) - int(bits[i])));
            EXPECT_LE(worst, 24);  // the same picture, rows the right way up
        }
    }
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
}

}  // namespace
