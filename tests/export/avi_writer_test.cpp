// CAviWriter: calling order, lazy streams, latching and every result code.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "export/avi_writer.h"
#include "tests/support/export_support.h"
#include "tests/support/avi_reader.h"

namespace {

// Drives CAviWriter through Open, SetCompression, WriteFrame, WriteSound and Close, checks the
// result codes, and in several tests reads the finished file back with CAviReader. Two kinds of
// failure are told apart: a refusal leaves the writer usable, while a latched failure makes later
// valid calls give AVIERR_ERROR until Close. Where a file is read back the writer stands in an
// inner block, because some tests never call Close and leave finishing the file to the destructor.
// The options dialog is state outside the writer, so a test that installs one has to take it out
// again.
constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');
constexpr WAVEFORMATEX kPcm8 = {WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
constexpr WAVEFORMATEX kPcm16 = {WAVE_FORMAT_PCM, 1, 11025, 22050, 2, 16, 0};

// Fills all biSizeImage bytes, row padding included, so a stored sample can be compared with a
// plain run of one value.
std::unique_ptr<CDibSection> Section24(int32_t width, int32_t height, uint8_t fill)
{
    const BITMAPINFOHEADER header = DibHeader(width, height, 24);
    auto section = CDibSection::Create(header);
    std::memset(section->Bits(), fill, header.biSizeImage);
    return section;
}

// Installs an options dialog for one test.
class CInstalledDialog
{
public:
    // The dialog may capture locals of the test by reference. Declare this object after those
    // locals, so that it is destroyed, and the dialog removed, before they go.
    explicit CInstalledDialog(AviSaveOptionsDialog dialog) { SetAviSaveOptionsDialog(std::move(dialog)); }
    ~CInstalledDialog() { SetAviSaveOptionsDialog({}); }
};

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so don't compile in a
// function that returns a reference. The test goes on after a failed open.
CAviReader& ReadBack(CAviReader& reader, const std::string& path)
{
    EXPECT_TRUE(reader.Open(path)) << reader.Error();
    return reader;
}

// The arguments are valid ones, so the missing file is the one reason left for AVIERR_BADHANDLE.
// The last step checks that a failed Open leaves the writer closed.
TEST(AviWriter, EverythingButOpenNeedsAnOpenFile)
{
    CAviWriter writer;
    auto section = Section24(4, 2, 0);
    const uint8_t sound[4] = {};
    EXPECT_EQ(writer.SetCompression(section.get(), nullptr, false, nullptr), AVIERR_BADHANDLE);
    EXPECT_EQ(writer.WriteFrame(section.get(), 0), AVIERR_BADHANDLE);
    EXPECT_EQ(writer.WriteSound(sound, 4), AVIERR_BADHANDLE);
    EXPECT_EQ(writer.Close(), AVIERR_BADHANDLE);
    EXPECT_EQ(writer.Open(TempPath("no/such/dir.avi").c_str(), 37, 2205, nullptr), AVIERR_FILEOPEN);
    EXPECT_FALSE(writer.IsOpen());
}

// Without SetCompression the first WriteFrame has to set up the video stream itself, taking its
// format from the section's own header.
TEST(AviWriter, FramesWithoutSetCompressionAreStoredAsTheyAre)
{
    const std::string path = TempPath("plain-frames.avi");
    auto first = Section24(320, 200, 0x11);
    auto second = Section24(320, 200, 0x22);
    {
        CAviWriter writer;
        ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, nullptr), 0);
        EXPECT_EQ(writer.WriteFrame(first.get(), 0), 0);
        EXPECT_EQ(writer.WriteFrame(second.get(), 3), 0);
        // The pointer and the length are good; it is the null sound format given to Open that
        // makes this fail.
        EXPECT_EQ(writer.WriteSound(first->Bits(), 10), AVIERR_BADFORMAT);  // opened without sound
        EXPECT_EQ(writer.Close(), 0);
        EXPECT_EQ(writer.Close(), AVIERR_BADHANDLE);
    }
    CAviReader reader;
    ReadBack(reader, path);
    ASSERT_EQ(reader.Streams().size(), 1u);
    const AviStreamRead& video = reader.Streams()[0];
    EXPECT_EQ(video.Header.fccType, streamtypeVIDEO);
    EXPECT_EQ(video.Header.dwScale, 37u);
    EXPECT_EQ(video.Header.dwRate, 2205u);
    // The size of the largest sample: 320 * 3 = 960 bytes a row, already a multiple of 4, times
    // 200 rows.
    EXPECT_EQ(video.Header.dwSuggestedBufferSize, 192000u);
    EXPECT_EQ(std::vector<int16_t>(video.Header.rcFrame, video.Header.rcFrame + 4),
              (std::vector<int16_t> {0, 0, 320, 200}));
    ASSERT_EQ(video.Format.size(), 40u);
    EXPECT_EQ(std::memcmp(video.Format.data(), &first->Header(), 40), 0);
    // Frames went to positions 0 and 3. Positions 1 and 2 got none but still count as samples,
    // which keeps frame 3 at its time.
    ASSERT_EQ(video.Samples.size(), 4u);
    std::vector<uint8_t> data;
    ASSERT_TRUE(reader.ReadSample(0, 3, data));
    EXPECT_EQ(data, std::vector<uint8_t>(192000, 0x22));
}

// AVIERR_COMPRESSOR is a refusal and not a latched failure: the WriteFrame after it succeeds and
// still follows the first choice.
TEST(AviWriter, SecondSetCompressionIsRefusedAndChangesNothing)
{
    const std::string path = TempPath("second-compression.avi");
    auto section = Section24(8, 8, 3);
    {
        CAviWriter writer;
        ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, nullptr), 0);
        AVICOMPRESSOPTIONS dib {};
        dib.fccHandler = comptypeDIB;
        AVICOMPRESSOPTIONS jpeg {};
        jpeg.fccHandler = kMjpg;
        ASSERT_EQ(writer.SetCompression(section.get(), &dib, false, nullptr), 0);
        EXPECT_EQ(writer.SetCompression(section.get(), &jpeg, false, nullptr), AVIERR_COMPRESSOR);
        EXPECT_EQ(writer.WriteFrame(section.get(), 0), 0);
    }
    CAviReader reader;
    ReadBack(reader, path);
    // A stream's chunks are named 'db' for pictures stored as they are and 'dc' for compressed
    // ones, so this shows that the JPEG choice left no trace.
    EXPECT_EQ(reader.Streams()[0].ChunkId, MakeFourCC('0', '0', 'd', 'b'));
    EXPECT_EQ(reader.Streams()[0].Samples[0].Size, 8u * 8 * 3);
}

// The cancelling call itself gives AVIERR_USERABORT; valid calls after it get the general
// AVIERR_ERROR.
TEST(AviWriter, CancelledDialogLatchesUntilClose)
{
    // No dialog installed behaves as a cancelled one.
    const std::string path = TempPath("cancelled.avi");
    auto section = Section24(4, 2, 0);
    CAviWriter writer;
    ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, &kPcm8), 0);
    AVICOMPRESSOPTIONS options {};
    options.dwQuality = 10000;
    EXPECT_EQ(writer.SetCompression(section.get(), &options, true, nullptr), AVIERR_USERABORT);
    const uint8_t sound[8] = {};
    // Even a call that would not show the dialog fails now, so a caller can't get round the cancel
    // by asking again without it.
    EXPECT_EQ(writer.SetCompression(section.get(), &options, false, nullptr), AVIERR_ERROR);
    EXPECT_EQ(writer.WriteFrame(section.get(), 0), AVIERR_ERROR);
    EXPECT_EQ(writer.WriteSound(sound, 8), AVIERR_ERROR);
    // The argument checks still come first.
    EXPECT_EQ(writer.WriteSound(nullptr, 8), AVIERR_BADPARAM);
    EXPECT_EQ(writer.WriteFrame(nullptr, 0), AVIERR_BADPARAM);
    // Close succeeds, since no write has failed, and it clears the latch: the Open and WriteFrame
    // below work on the same object and path.
    EXPECT_EQ(writer.Close(), 0);
    EXPECT_FALSE(writer.IsOpen());
    ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, &kPcm8), 0);
    EXPECT_EQ(writer.WriteFrame(section.get(), 0), 0);
}

TEST(AviWriter, DialogChoiceIsSeededAndUsed)
{
    int calls = 0;
    uint32_t seenQuality = 0;
    // The values checked here come from the SetCompression call below: its quality must reach the
    // dialog as the starting value, and its owner pointer must be passed through as it is. 0x1234
    // is never dereferenced here.
    CInstalledDialog dialog([&](void* owner, PAVISTREAM stream, AVICOMPRESSOPTIONS& options) {
        ++calls;
        seenQuality = options.dwQuality;
        EXPECT_EQ(owner, reinterpret_cast<void*>(0x1234));
        EXPECT_EQ(stream->Info().fccType, streamtypeVIDEO);
        options.fccHandler = kMjpg;
        options.lpParms = std::malloc(16);  // released by AVISaveOptionsFree
        options.cbParms = 16;
        return true;
    });
    const std::string path = TempPath("chosen.avi");
    auto section = Section24(16, 16, 0x80);
    {
        CAviWriter writer;
        ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, nullptr), 0);
        AVICOMPRESSOPTIONS options {};
        options.dwQuality = 10000;
        ASSERT_EQ(writer.SetCompression(section.get(), &options, true, reinterpret_cast<void*>(0x1234)), 0);
        // The choice goes back to the caller in its own struct, but the parameter block doesn't:
        // lpParms has to be null again, or the caller would hold a pointer to released memory.
        EXPECT_EQ(options.fccHandler, kMjpg);
        EXPECT_EQ(options.lpParms, nullptr);
        ASSERT_EQ(writer.WriteFrame(section.get(), 0), 0);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenQuality, 10000u);
    CAviReader reader;
    ReadBack(reader, path);
    const AviStreamRead& video = reader.Streams()[0];
    EXPECT_EQ(video.Header.fccHandler, kMjpg);
    // Format is a vector of bytes, so it is copied into a real header and not read through a cast
    // pointer.
    BITMAPINFOHEADER format;
    std::memcpy(&format, video.Format.data(), 40);
    EXPECT_EQ(format.biCompression, kMjpg);
    EXPECT_EQ(video.ChunkId, MakeFourCC('0', '0', 'd', 'c'));
}

// Unlike a second SetCompression, a handler that no compressor answers to is latched: the frame
// after it fails instead of being stored uncompressed.
TEST(AviWriter, UnknownCompressorIsLatched)
{
    auto section = Section24(4, 2, 0);
    CAviWriter writer;
    ASSERT_EQ(writer.Open(TempPath("unknown.avi").c_str(), 37, 2205, nullptr), 0);
    AVICOMPRESSOPTIONS options {};
    options.fccHandler = MakeFourCC('c', 'v', 'i', 'd');
    EXPECT_EQ(writer.SetCompression(section.get(), &options, false, nullptr), AVIERR_NOCOMPRESSOR);
    EXPECT_EQ(writer.WriteFrame(section.get(), 0), AVIERR_ERROR);
    EXPECT_EQ(writer.Close(), 0);
}

TEST(AviWriter, RefusedBitmaps)
{
    CAviWriter writer;
    ASSERT_EQ(writer.Open(TempPath("refused.avi").c_str(), 37, 2205, nullptr), 0);
    // A bitmap made from its size alone is no CDibSection. Both calls turn it away with the same
    // code as a null pointer.
    const CDeviceBitmap plain(4, 2);
    EXPECT_EQ(writer.SetCompression(&plain, nullptr, false, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(writer.WriteFrame(&plain, 0), AVIERR_BADPARAM);
    EXPECT_EQ(writer.WriteFrame(nullptr, 0), AVIERR_BADPARAM);
    // Refusals change nothing: the writer is still usable.
    auto section = Section24(4, 2, 1);
    EXPECT_EQ(writer.WriteFrame(section.get(), 0), 0);
}

// Two writes must follow each other in one track with nothing lost or added between them. No frame
// is written, so the file holds no video stream and the sound is stream 0.
TEST(AviWriter, SoundChecksAndAppending)
{
    const std::string path = TempPath("sound.avi");
    std::vector<uint8_t> second(11025);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = uint8_t(i * 13);
    {
        CAviWriter writer;
        ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, &kPcm8), 0);
        // A valid address, so the zero length alone causes the refusal two lines down.
        const uint8_t one = 1;
        EXPECT_EQ(writer.WriteSound(nullptr, 5), AVIERR_BADPARAM);
        EXPECT_EQ(writer.WriteSound(&one, 0), AVIERR_BADPARAM);
        const std::vector<uint8_t> first(11025, 200);
        EXPECT_EQ(writer.WriteSound(first.data(), 11025), 0);
        EXPECT_EQ(writer.WriteSound(second.data(), 11025), 0);
        EXPECT_EQ(writer.Close(), 0);
    }
    CAviReader reader;
    ReadBack(reader, path);
    ASSERT_EQ(reader.Streams().size(), 1u);
    const AviStreamRead& audio = reader.Streams()[0];
    ExpectExportSoundStream(audio);
    // Lengths count samples, and at 8 bits mono a sample is one byte: 11025 + 11025 = 22050.
    EXPECT_EQ(audio.Header.dwLength, 22050u);
    const std::vector<uint8_t> track = StreamBytes(reader, 0);
    ASSERT_EQ(track.size(), 22050u);
    EXPECT_EQ(std::vector<uint8_t>(track.begin() + 11025, track.end()), second);
}

// At 16 bits mono a sample takes 2 bytes, so 3 bytes are refused as a whole and not cut to 2. The
// 4 good bytes then give a length of 2, which also shows that nothing of the refused call was
// kept.
TEST(AviWriter, SixteenBitSoundCountsWholeSamples)
{
    const std::string path = TempPath("sound16.avi");
    {
        CAviWriter writer;
        ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, &kPcm16), 0);
        const uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(writer.WriteSound(bytes, 3), AVIERR_BADPARAM);
        EXPECT_EQ(writer.WriteSound(bytes, 4), 0);
    }
    CAviReader reader;
    ReadBack(reader, path);
    EXPECT_EQ(reader.Streams()[0].Header.dwLength, 2u);
    EXPECT_EQ(reader.Streams()[0].Header.dwSampleSize, 2u);
}

TEST(AviWriter, WriteFailureIsLatchedAndCloseReportsTheIncompleteFile)
{
    const std::string path = TempPath("write-failure.avi");
    auto section = Section24(320, 200, 9);
    CAviWriter writer;
    ASSERT_EQ(writer.Open(path.c_str(), 37, 2205, &kPcm8), 0);
    // One picture takes 192000 bytes and two take 384000, so the first fits under this limit and
    // the second does not.
    CFileSizeLimit limit(300000);
    EXPECT_EQ(writer.WriteFrame(section.get(), 0), 0);
    HRESULT result = 0;
    int32_t position = 1;
    // The increment still runs after the failing call, so position ends one past it: a failure at
    // 1 leaves 2. The next WriteFrame thus uses a fresh position, and its AVIERR_ERROR comes from
    // the latch.
    for (; position < 10 && result == 0; ++position)
        result = writer.WriteFrame(section.get(), position);
    EXPECT_EQ(result, AVIERR_FILEWRITE);
    EXPECT_EQ(writer.WriteFrame(section.get(), position), AVIERR_ERROR);
    EXPECT_EQ(writer.WriteSound(section->Bits(), 100), AVIERR_ERROR);
    // After a cancelled dialog Close gives 0. Here it reports the write failure again, because the
    // file on disk is incomplete.
    EXPECT_EQ(writer.Close(), AVIERR_FILEWRITE);
    EXPECT_FALSE(writer.IsOpen());
}

// Each writer keeps the reason of its own failed write: one that fails for
// another reason, beside it, has none, open or closed.
TEST(AviWriter, TwoWritersAtOnceKeepTheirOwnReasons)
{
    auto section = Section24(320, 200, 9);
    CAviWriter failing;
    CAviWriter other;
    ASSERT_EQ(failing.Open(TempPath("too-big.avi").c_str(), 37, 2205, &kPcm8), 0);
    ASSERT_EQ(other.Open(TempPath("small.avi").c_str(), 37, 2205, &kPcm8), 0);
    {
        // The limit ends with this block, so the second writer can finish its file at its Close
        // below.
        CFileSizeLimit limit(300000);
        HRESULT result = 0;
        for (int32_t position = 0; position < 10 && result == 0; ++position)
            result = failing.WriteFrame(section.get(), position);
        EXPECT_EQ(result, AVIERR_FILEWRITE);
        // A failed call, but no failed write: it must leave the second writer's WriteError at 0
        // while the first one holds EFBIG.
        EXPECT_EQ(other.WriteFrame(nullptr, 0), AVIERR_BADPARAM);
        EXPECT_EQ(failing.WriteError(), EFBIG);
        EXPECT_EQ(other.WriteError(), 0);
        EXPECT_EQ(failing.Close(), AVIERR_FILEWRITE);
    }
    EXPECT_EQ(other.Close(), 0);
    // The reason outlives Close, so a caller can still ask for it after giving up the file.
    EXPECT_EQ(failing.WriteError(), EFBIG);
    EXPECT_EQ(other.WriteError(), 0);
    ASSERT_EQ(other.Open(TempPath("again.avi").c_str(), 37, 2205, &kPcm8), 0);
    EXPECT_EQ(other.WriteError(), 0);
}

// One writer is made and destroyed while another lives. If the destructor gave up library state
// that both rely on, the Open after it would fail.
TEST(AviWriter, EachWriterKeepsTheLibraryForItself)
{
    CAviWriter kept;
    {
        CAviWriter passing;
    }
    EXPECT_EQ(kept.Open(TempPath("library.avi").c_str(), 37, 2205, nullptr), 0);
    // A writer holds one file at a time: Open on an open writer is an error and does not switch
    // files.
    EXPECT_EQ(kept.Open(TempPath("library2.avi").c_str(), 37, 2205, nullptr), AVIERR_ERROR);
}

}  // namespace
