// CExportJob: frames at their ticks, the sound track, the mended faults,
// exports read back by our reader and by avidemux; quenlo-tool export.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <sys/statvfs.h>

#include <turbojpeg.h>

#include "export/export_job.h"
#include "tests/support/avi_gstreamer.h"
#include "tests/support/export_support.h"
#include "tests/support/tool_run.h"
#include "tests/support/avi_reader.h"

namespace {

namespace fs = std::filesystem;

// Exports small made-up movies and compares the AVI with pictures and sound worked out from the
// movie itself. An export runs as BeginExport, then Step until it reports Done, then Finish; a
// failed step ends it without Finish. A frame's start counts sound samples, 185 of them make a
// tick, and a tick is one video sample of 37/2205 second, so a start of 555 is tick 3. Later tests
// run quenlo-tool as a separate program and check its exit code, its messages and the files it
// leaves.
constexpr FOURCC kMjpg = MakeFourCC('M', 'J', 'P', 'G');
constexpr FOURCC kMpng = MakeFourCC('M', 'P', 'N', 'G');
constexpr const char* kCompressionFailed = "Setting avi video compression codec failed - sorry!";

// Settings given to BeginExport this way take the place of the options dialog; without them the
// job asks the dialog. The quality defaults to 10000, the top of the range.
AVICOMPRESSOPTIONS Options(FOURCC handler, uint32_t quality = 10000)
{
    AVICOMPRESSOPTIONS options {};
    options.fccType = ICTYPE_VIDEO;
    options.fccHandler = handler;
    options.dwQuality = quality;
    return options;
}

// A loaded movie in a temporary file.
struct CLoadedMovie
{
    // Relies on File being declared before Movie: members are built in that order, so the file is
    // on disk when the body loads it. EXPECT_EQ is used since gtest's ASSERT macros can't stand in
    // a constructor.
    explicit CLoadedMovie(const VidBytes& bytes) : File(bytes.Bytes)
    {
        EXPECT_EQ(Movie.Load(File.CPath()).Status, VidLoadStatus::Ok);
    }
    TempFile File;
    CVidMovie Movie;
};

// Runs a whole export; the ticks the steps announce go to `ticks`.
ExportStatus Export(CExportJob& job, const std::string& path, FOURCC handler, std::vector<uint32_t>* ticks = nullptr)
{
    // Stops at the first failing status and returns it as it is. Finish is left out then, because
    // a failed step has already ended the export and deleted its file.
    const AVICOMPRESSOPTIONS options = Options(handler);
    ExportStatus status = job.BeginExport(path, &options);
    if (status.Result < 0)
        return status;
    for (;;) {
        const ExportProgress progress = job.Step();
        if (progress.Status.Result < 0)
            return progress.Status;
        // Checked before the tick is noted, so the last step adds nothing: pictures at ticks 0, 1
        // and 3 give the list {1, 3}.
        if (progress.Done)
            break;
        if (ticks != nullptr)
            ticks->push_back(progress.NextTick);
    }
    return job.Finish();
}

// Copies the track into a vector so that gtest can compare it with the bytes read from a file.
std::vector<uint8_t> Track(const CVidMovie& movie)
{
    const CByteBuffer& track = movie.SoundTrack();
    return std::vector<uint8_t>(track.Data, track.Data + track.Length);
}

// Frames with their starts: tick 0 three times (0, 0, 0), then 185 and 300
// (tick 1), 485 (tick 2), and a gap before 925 (tick 5).
std::vector<TestFrame> SharedTickFrames() { return {{0, 0}, {0, 0}, {1, 0}, {0, 115}, {1, 0}, {3, 0}, {1, 40}}; }

// The middle frame lasts two ticks. Its picture stands at tick 1, and tick 2 must be an empty
// sample so that the third keeps its time.
TEST(ExportJob, FramesStandAtTheirTicks)
{
    // Starts 0, 185 and 555; the last ends at 740.
    CLoadedMovie loaded(TestMovie(8, 4, {{1, 0}, {2, 0}, {1, 0}}));
    CExportJob job(loaded.Movie);
    // The movie ends at 740, and 740 / 185 = 4.
    EXPECT_EQ(job.Renderer().TotalTicks(), 4u);
    const std::string path = TempPath("ticks.avi");
    std::vector<uint32_t> ticks;
    ASSERT_EQ(Export(job, path, comptypeDIB, &ticks).Result, 0);
    EXPECT_EQ(ticks, (std::vector<uint32_t> {1, 3}));

    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    ASSERT_EQ(reader.Streams().size(), 1u);  // no sound, no audio stream
    const std::vector<AviSample>& samples = reader.Streams()[0].Samples;
    ASSERT_EQ(samples.size(), 4u);
    const uint32_t picture = job.Renderer().Info().biSizeImage;
    EXPECT_EQ(samples[0].Size, picture);
    EXPECT_EQ(samples[1].Size, picture);
    // No frame starts at tick 2: a sample without data leaves the picture before it on screen.
    EXPECT_EQ(samples[2].Size, 0u);
    EXPECT_EQ(samples[3].Size, picture);
}

// The only picture is also the last, so the first step must report Done. The frame's length of
// three ticks asks for no further steps.
TEST(ExportJob, OneFrameMovieTakesOneStep)
{
    CLoadedMovie loaded(TestMovie(4, 2, {{3, 0}}));
    CExportJob job(loaded.Movie);
    const AVICOMPRESSOPTIONS options = Options(comptypeDIB);
    ASSERT_EQ(job.BeginExport(TempPath("one.avi"), &options).Result, 0);
    const ExportProgress progress = job.Step();
    EXPECT_EQ(progress.Status.Result, 0);
    EXPECT_TRUE(progress.Done);
    EXPECT_TRUE(job.Step().Done);  // nothing more is written
    EXPECT_EQ(job.Finish().Result, 0);
}

// The first three frames all start at 0, so the tick after the first frame is 0 again. An export
// that took a next tick of 0 as its end would stop there.
TEST(ExportJob, FramesOnOneTickGiveOnePictureAndTickZeroIsNotTheEnd)
{
    CLoadedMovie loaded(TestMovie(5, 3, SharedTickFrames()));
    // Checks the made-up movie first, since the ticks expected below hold only for these starts.
    const std::vector<uint32_t> starts = {0, 0, 0, 185, 300, 485, 1040};
    for (size_t k = 0; k < starts.size(); ++k)
        ASSERT_EQ(loaded.Movie.Frames()[uint32_t(k)].Start, starts[k]) << k;
    CExportJob job(loaded.Movie);
    const std::string path = TempPath("shared-ticks.avi");
    std::vector<uint32_t> ticks;
    ASSERT_EQ(Export(job, path, comptypeDIB, &ticks).Result, 0);
    // Seven frames give four pictures, at ticks 0, 1, 2 and 5: 185 and 300 share tick 1, and 1040
    // / 185 rounds down to 5.
    EXPECT_EQ(ticks, (std::vector<uint32_t> {1, 2, 5}));

    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    const auto expected = ExpectedPictures(loaded.Movie);
    const std::vector<AviSample>& samples = reader.Streams()[0].Samples;
    // Ticks 0 to 5. Ticks 3 and 4 have no frame and must come back empty, which the loop checks.
    ASSERT_EQ(samples.size(), 6u);
    std::vector<uint8_t> data;
    for (uint32_t tick = 0; tick < samples.size(); ++tick) {
        ASSERT_TRUE(reader.ReadSample(0, tick, data));
        if (expected.count(tick) != 0)
            EXPECT_EQ(data, expected.at(tick)) << "tick " << tick;
        else
            EXPECT_TRUE(data.empty()) << "tick " << tick;
    }
    EXPECT_EQ(StreamBytes(reader, 1), Track(loaded.Movie));
}

// One row for each compressor, used by both read-back tests, so that our reader and avidemux are
// held to the same set.
struct CompressorCase
{
    FOURCC Handler;
    // What decodes avidemux's video; for exact compressors into top-down
    // BGR rows. (jpegdec gives 4:2:0 whatever the file holds, so its
    // pictures are only counted and timed.)
    const char* Filter;
    // Read by the avidemux test alone; the test with our reader picks its comparison by Handler.
    bool Exact;
};

// The empty filter of the first row has a second use: it tells the avidemux test that no decoder
// stands between, so frame numbers can be checked too.
const CompressorCase kCompressorCases[] = {
    {comptypeDIB, "", true},
    {kMpng, "pngdec ! videoconvert ! video/x-raw,format=BGR", true},
    {kMjpg, "jpegdec", false},
};

// 7 pixels wide: rows of 21 bytes padded to 24. Sound after the last frame.
VidBytes ReadBackMovie()
{
    // Keeps the shared ticks and the gap of the other movie, then adds a frame and closing sound.
    // The odd width matters: code that forgot the 3 padding bytes a row would shift the rows after
    // the first.
    std::vector<TestFrame> frames = SharedTickFrames();
    frames.push_back({2, 3000});
    return TestMovie(7, 5, frames).Sound(std::vector<uint8_t>(600, 77));
}

// One job exports the same movie with all three compressors in turn, to one path, so this also
// checks that an export replaces the file before it and starts from the first frame.
TEST(ExportJob, OurReaderGetsBackPicturesAndSound)
{
    CLoadedMovie loaded(ReadBackMovie());
    const auto expected = ExpectedPictures(loaded.Movie);
    // The map is ordered by tick, so its last key is where the last picture stands. The stream
    // needs one sample more than that, as ticks count from 0.
    const uint32_t lastTick = expected.rbegin()->first;
    CExportJob job(loaded.Movie);
    const BITMAPINFOHEADER& info = job.Renderer().Info();
    for (const CompressorCase& c : kCompressorCases) {
        const std::string path = TempPath("readback.avi");
        ASSERT_EQ(Export(job, path, c.Handler).Result, 0);
        CAviReader reader;
        ASSERT_TRUE(reader.Open(path)) << reader.Error();
        ASSERT_EQ(reader.Streams().size(), 2u);

        const AviStreamRead& video = reader.Streams()[0];
        EXPECT_EQ(video.Header.fccType, streamtypeVIDEO);
        EXPECT_EQ(video.Header.dwScale, 37u);
        EXPECT_EQ(video.Header.dwRate, 2205u);
        EXPECT_EQ(video.Header.dwLength, lastTick + 1);
        EXPECT_EQ(std::vector<int16_t>(video.Header.rcFrame, video.Header.rcFrame + 4),
                  (std::vector<int16_t> {0, 0, 7, 5}));
        // The stream's format must be the renderer's header with nothing but biCompression
        // changed. For stored pictures the handler is comptypeDIB while the format says BI_RGB.
        BITMAPINFOHEADER format = info;
        format.biCompression = c.Handler == comptypeDIB ? BI_RGB : c.Handler;
        ASSERT_EQ(video.Format.size(), 40u);
        EXPECT_EQ(std::memcmp(video.Format.data(), &format, 40), 0);
        ASSERT_EQ(video.Samples.size(), lastTick + 1);
        std::vector<uint8_t> data;
        for (uint32_t tick = 0; tick <= lastTick; ++tick) {
            ASSERT_TRUE(reader.ReadSample(0, tick, data));
            // A picture stands by itself and is a key frame. An empty sample only repeats what
            // came before, so it must not be marked as one.
            EXPECT_EQ(video.Samples[tick].KeyFrame, expected.count(tick) != 0);
            if (expected.count(tick) == 0) {
                EXPECT_TRUE(data.empty());
            } else if (c.Handler == comptypeDIB) {
                EXPECT_EQ(data, expected.at(tick)) << "tick " << tick;
            } else if (c.Handler == kMpng) {
                EXPECT_EQ(PngToDib(data, 7, 5), expected.at(tick)) << "tick " << tick;
            } else {
                // Close to the picture: full colour at the top quality.
                std::vector<uint8_t> decoded(expected.at(tick).size(), 0);
                // TJFLAG_BOTTOMUP and a pitch of 24 give the decoded rows the order and padding of
                // a DIB, so the buffers can be compared byte by byte. The decoder writes 21 bytes
                // of a row; the zeroed start of the buffer covers the rest.
                tjhandle decoder = tjInitDecompress();
                EXPECT_EQ(tjDecompress2(decoder, data.data(), data.size(), decoded.data(), 7, int(DibStride(7, 24)), 5,
                                        TJPF_BGR, TJFLAG_BOTTOMUP),
                          0);
                tjDestroy(decoder);
                // JPEG is lossy, so the largest difference of a single byte is bounded, at 16 of
                // 255, instead of asking for equal pictures.
                int worst = 0;
                for (size_t i = 0; i < decoded.size(); ++i)
                    worst = std::max(worst, std::abs(int(decoded[i]) - int(expected.at(tick)[i])));
                EXPECT_LE(worst, 16) << "tick " << tick;
            }
        }

        ExpectExportSoundStream(reader.Streams()[1]);
        EXPECT_EQ(StreamBytes(reader, 1), Track(loaded.Movie));
    }
}

// Has a demuxer that shares no code with our reader take the files apart, so an error made alike
// in writer and reader would still show.
TEST(ExportJob, AvidemuxGetsBackPicturesTimesAndSound)
{
    if (!HaveGstreamer())
        GTEST_SKIP() << "GStreamer's avidemux is not installed";
    CLoadedMovie loaded(ReadBackMovie());
    const auto expected = ExpectedPictures(loaded.Movie);
    const uint32_t stride = DibStride(7, 24);
    CExportJob job(loaded.Movie);
    for (const CompressorCase& c : kCompressorCases) {
        const std::string path = TempPath("avidemux.avi");
        ASSERT_EQ(Export(job, path, c.Handler).Result, 0);
        std::vector<GstBuffer> buffers;
        ASSERT_TRUE(GstDemux(path, c.Filter, true, buffers));
        std::vector<uint8_t> sound;
        // Empty samples bring no buffer, so the pictures are walked side by side with the video
        // buffers and not looked up by number.
        auto picture = expected.begin();
        for (const GstBuffer& buffer : buffers) {
            // Sound comes in pieces between the pictures. Joined in the order of arrival they must
            // make up the whole track.
            if (buffer.Sink == "audio") {
                sound.insert(sound.end(), buffer.Bytes.begin(), buffer.Bytes.end());
                continue;
            }
            // Has to come before the iterator is used: one buffer too many would read past the
            // last picture.
            ASSERT_NE(picture, expected.end()) << "more pictures than frames";
            const uint32_t tick = picture->first;
            // In nanoseconds, to within a microsecond: tick 1 is due at 37e9 / 2205, about
            // 16780045. A gap must push the next picture back by its full length.
            EXPECT_NEAR(double(buffer.Timestamp), tick * 37e9 / 2205, 1000.0) << "tick " << tick;
            if (c.Filter[0] == 0) {
                EXPECT_EQ(buffer.Offset, tick);  // decoders drop the frame numbers
            }
            if (c.Exact) {
                // A DIB keeps its bottom row first while these buffers run from the top, so the
                // rows are turned over before the comparison.
                EXPECT_EQ(buffer.Bytes, FlipRows(picture->second, stride)) << "tick " << tick;
            } else {
                EXPECT_FALSE(buffer.Bytes.empty());
            }
            ++picture;
        }
        // Together with the check inside the loop this makes the number of pictures exact.
        EXPECT_EQ(picture, expected.end()) << "fewer pictures than frames";
        EXPECT_EQ(sound, Track(loaded.Movie));
    }
}

// A picture takes 320 * 3 * 200 = 192000 bytes. The first fits under the limit of 300000 and the
// second would need 384000, so the second step must fail.
TEST(ExportJob, WriteFailureEndsTheExportAndDeletesTheFile)
{
    CLoadedMovie loaded(TestMovie(320, 200, {{1, 200}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}));
    CExportJob job(loaded.Movie);
    const std::string path = TempPath("write-fails.avi");
    const AVICOMPRESSOPTIONS options = Options(comptypeDIB);
    {
        // Set before the file is made, and gone at the end of the block so that the second export
        // can succeed.
        CFileSizeLimit limit(300000);
        ASSERT_EQ(job.BeginExport(path, &options).Result, 0);
        ExportProgress progress;
        int steps = 0;
        do {
            progress = job.Step();
            ++steps;
        } while (progress.Status.Result == 0 && !progress.Done);
        EXPECT_EQ(steps, 2);
        EXPECT_EQ(progress.Status.Result, AVIERR_FILEWRITE);
        EXPECT_EQ(progress.Status.Message, "Failed to write avi file " + path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // The failed step cleans up by itself: no export is under way, the renderer is back at the
    // first frame, and a further Step says Done, so a caller's loop ends without a call to Finish.
    EXPECT_FALSE(job.IsExporting());
    EXPECT_EQ(job.Renderer().Position(), 0u);
    EXPECT_TRUE(job.Step().Done);
    // The job is ready for the next export, from the first frame.
    EXPECT_EQ(Export(job, path, comptypeDIB).Result, 0);
    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    EXPECT_EQ(reader.Streams()[0].Samples.size(), 5u);
}

// All pictures get written here, and the failure is left for Finish, which still has to add the
// index.
TEST(ExportJob, FileThatCannotBeCompletedIsReportedAndDeleted)
{
    CLoadedMovie loaded(TestMovie(16, 8, {{1, 100}, {1, 0}}));
    CExportJob job(loaded.Movie);
    const std::string path = TempPath("unfinished.avi");
    const AVICOMPRESSOPTIONS options = Options(comptypeDIB);
    ASSERT_EQ(job.BeginExport(path, &options).Result, 0);
    while (!job.Step().Done) { }
    // Nothing may grow the file now: its index can't be written.
    const std::string writing = job.WritingPath();
    // The limit is the size the file has already, so not one more byte can be added to it. The
    // path is asked for first, while the export is still under way.
    CFileSizeLimit limit(std::filesystem::file_size(writing));
    const ExportStatus finished = job.Finish();
    EXPECT_EQ(finished.Result, AVIERR_FILEWRITE);
    EXPECT_EQ(finished.Message, "Failed to write avi file " + path);
    // The system's text for EFBIG. Message tells the user what failed, Reason why.
    EXPECT_EQ(finished.Reason, "File too large");
    EXPECT_FALSE(std::filesystem::exists(path));
    // Both names are checked: the one the caller asked for and the one the job was writing to.
    EXPECT_FALSE(std::filesystem::exists(writing));
}

// Names one file in four ways: its path, a hard link, a symbolic link and a path with "/./" in it.
// Comparing path strings would catch only the first.
TEST(ExportJob, TheMovieFileItselfIsRefused)
{
    CLoadedMovie loaded(TestMovie(4, 2, {{1, 50}}));
    const std::string movie = loaded.File.Path();
    const std::string hardLink = TempPath("hard-link.avi");
    const std::string symbolicLink = TempPath("symbolic-link.avi");
    // A run that was broken off may have left these behind, and creating a link over an existing
    // name throws.
    std::filesystem::remove(hardLink);
    std::filesystem::remove(symbolicLink);
    std::filesystem::create_hard_link(movie, hardLink);
    std::filesystem::create_symlink(movie, symbolicLink);
    const std::string relative =
        std::filesystem::path(movie).parent_path().string() + "/./" + std::filesystem::path(movie).filename().string();
    const std::string bytes = Slurp(movie);
    CExportJob job(loaded.Movie);
    for (const std::string& path : {movie, hardLink, symbolicLink, relative}) {
        const AVICOMPRESSOPTIONS options = Options(comptypeDIB);
        const ExportStatus status = job.BeginExport(path, &options);
        EXPECT_LT(status.Result, 0) << path;
        EXPECT_EQ(status.Message, "Failed to create avi file " + path);
        // The refusal must come before the target is opened for writing, since opening would
        // already cut the movie short.
        EXPECT_EQ(Slurp(movie), bytes) << path;
        EXPECT_FALSE(job.IsExporting());
    }
    EXPECT_EQ(loaded.Movie.Frames().Count, 1u);
    EXPECT_EQ(Export(job, TempPath("not-the-movie.avi"), comptypeDIB).Result, 0);
    std::filesystem::remove(hardLink);
    std::filesystem::remove(symbolicLink);
}

// Covers two ways to have no frames: a movie that loaded well but is empty, and one emptied by a
// later failed load while the job already refers to it. The job must look at the movie when the
// export begins, not when the job is made.
TEST(ExportJob, MovieWithoutFramesDoesNotBegin)
{
    CLoadedMovie empty(VidBytes::Header(0, 8, 8));
    CLoadedMovie good(TestMovie(8, 8, {{1, 0}}));
    CExportJob emptyJob(empty.Movie);
    CExportJob emptiedJob(good.Movie);
    // The header announces one frame and the bytes end there, so the load fails.
    TempFile bad(VidBytes::Header(1, 8, 8).Bytes, "bad.vid");
    EXPECT_NE(good.Movie.Load(bad.CPath()).Status, VidLoadStatus::Ok);  // the job's movie is now empty

    const AVICOMPRESSOPTIONS options = Options(comptypeDIB);
    for (CExportJob* job : {&emptyJob, &emptiedJob}) {
        const std::string path = TempPath("no-frames.avi");
        const ExportStatus status = job->BeginExport(path, &options);
        EXPECT_LT(status.Result, 0);
        EXPECT_EQ(status.Message, "Failed to create avi file " + path);
        // With no first picture to show there is nothing to set a stream up from, so no file may
        // be left behind either.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(job->IsExporting());
        EXPECT_TRUE(job->Step().Done);
    }
}

TEST(ExportJob, CancelledOptionsDialogDeletesTheNewFile)
{
    CLoadedMovie loaded(TestMovie(4, 2, {{1, 0}}));
    CExportJob job(loaded.Movie);
    const std::string path = TempPath("cancelled.avi");
    const ExportStatus status = job.BeginExport(path);  // no dialog installed: cancelled
    EXPECT_EQ(status.Result, AVIERR_USERABORT);
    EXPECT_EQ(status.Message, kCompressionFailed);
    // The file is made before the dialog is asked, so the cancel has to delete it again.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(job.IsExporting());
}

// A dialog can let other work run while it is open, and that could start the same job again. The
// inner BeginExport must fail and create nothing, and the outer one must go on unharmed.
TEST(ExportJob, DialogPicksTheCompressorAndABeginFromWithinItIsRefused)
{
    CLoadedMovie loaded(TestMovie(4, 2, {{1, 0}, {1, 0}}));
    CExportJob job(loaded.Movie);
    const std::string path = TempPath("dialog.avi");
    const std::string inner = TempPath("inner.avi");
    ExportStatus innerStatus;
    uint32_t seededQuality = 0;
    // The callback uses locals of this test by reference and must not outlive it.
    SetAviSaveOptionsDialog([&](void*, PAVISTREAM, AVICOMPRESSOPTIONS& options) {
        seededQuality = options.dwQuality;
        const AVICOMPRESSOPTIONS dib = Options(comptypeDIB);
        innerStatus = job.BeginExport(inner, &dib);
        options.fccHandler = kMpng;
        return true;
    });
    const ExportStatus status = job.BeginExport(path);
    // Taken out before the first ASSERT: a failing ASSERT leaves the test at once, and the dialog
    // would stay installed with references to dead locals.
    SetAviSaveOptionsDialog({});
    ASSERT_EQ(status.Result, 0);
    // No options were passed, so the job itself starts the dialog off at the top quality.
    EXPECT_EQ(seededQuality, 10000u);
    EXPECT_EQ(innerStatus.Message, "Failed to create avi file " + inner);
    EXPECT_FALSE(std::filesystem::exists(inner));
    while (!job.Step().Done) { }
    ASSERT_EQ(job.Finish().Result, 0);
    CAviReader reader;
    ASSERT_TRUE(reader.Open(path)) << reader.Error();
    // The choice was made after the inner refusal, so this shows that the refusal did not disturb
    // it.
    EXPECT_EQ(reader.Streams()[0].Header.fccHandler, kMpng);
}

// The folder does not exist. The writer's AVIERR_FILEOPEN is passed on unchanged, with the job's
// own message beside it.
TEST(ExportJob, UnwritableTarget)
{
    CLoadedMovie loaded(TestMovie(4, 2, {{1, 0}}));
    CExportJob job(loaded.Movie);
    const std::string path = TempPath("no/such/folder/x.avi");
    const AVICOMPRESSOPTIONS options = Options(comptypeDIB);
    const ExportStatus status = job.BeginExport(path, &options);
    EXPECT_EQ(status.Result, AVIERR_FILEOPEN);
    EXPECT_EQ(status.Message, "Failed to create avi file " + path);
}

// Whole files are compared, so the second export must begin with the first frame and the full
// sound again. It also means that nothing in an AVI may depend on its name or on when it was
// written.
TEST(ExportJob, SecondExportStartsAgainFromTheFirstFrame)
{
    CLoadedMovie loaded(TestMovie(6, 4, {{1, 30}, {2, 0}, {1, 10}}));
    CExportJob job(loaded.Movie);
    const std::string first = TempPath("first.avi");
    const std::string second = TempPath("second.avi");
    ASSERT_EQ(Export(job, first, comptypeDIB).Result, 0);
    ASSERT_EQ(Export(job, second, comptypeDIB).Result, 0);
    EXPECT_EQ(Slurp(first), Slurp(second));
}

// quenlo-tool export and codecs, as scripts run them.

// What the export's refusal counts on: an AVI takes at least what its plan
// says, and no more than half a percent beyond it (sound chunks come a
// little more often than the plan counts).
TEST(ExportJob, AnAviTakesWhatItsPlanSays)
{
    // With 600 the pictures and sound weigh more. With 65535, the largest 16-bit value, tens of
    // thousands of empty samples make the index count.
    for (const uint16_t longest : {600, 65535}) {
        SCOPED_TRACE(longest);
        CLoadedMovie loaded(TestMovie(33, 24, {{1, 3000}, {3, 0}, {longest, 9000}, {2, 0}, {0, 0}}));
        const CVidMovie& movie = loaded.Movie;
        CExportJob job(movie);
        const std::string path = TempPath("planned.avi");
        ASSERT_EQ(Export(job, path, comptypeDIB).Result, 0);
        const CGrowArray<CMovieFrame>& frames = movie.Frames();
        ASSERT_EQ(frames.Count, 5u);
        AviFilePlan plan;
        // Frame 4 is the last of five. A last start of 1040, for example, would give 1040 / 185 +
        // 1 = 6 samples.
        plan.VideoSamples = frames[4].Start / kSamplesPerTick + 1;  // a sample per tick up to the last frame's
        plan.Pictures = frames.Count;  // each on a tick of its own
        // 33 * 3 = 99 bytes are padded to 100 a row, so 24 rows take 2400 bytes.
        plan.PictureBytes = DibStride(33, 24) * 24;
        plan.SoundBytes = movie.SoundTrack().Length;
        plan.SoundBytesPerSecond = kSamplesPerSecond;
        plan.VideoSampleSeconds = 37.0 / 2205;
        const uint64_t least = AviLeastFileBytes(plan);
        const uint64_t size = fs::file_size(path);
        // The plan must never exceed the real size, or the export would refuse a file that fits.
        EXPECT_LE(least, size);
        // The other side: size / 200 is half a percent, so the plan can't fall far short and let a
        // much larger file through.
        EXPECT_GE(least + size / 200, size);
    }
}

TEST(ExportTool, ExportsWithEachCodec)
{
    TempFile movie(TestMovie(6, 4, {{1, 30}, {2, 0}, {1, 10}}).Bytes, "tool.vid");
    for (const char* codec : {"dib", "mjpeg", "png"}) {
        const std::string path = TempPath(std::string("tool-") + codec + ".avi");
        // The quality is passed with all three codecs, so those that have no use for it must
        // accept it without complaint.
        const ToolRun run =
            RunTool("export " + Quoted(movie.Path()) + " " + Quoted(path) + " --codec " + codec + " --quality 5000");
        EXPECT_EQ(run.Exit, 0) << codec << ": " << run.Err;
        EXPECT_EQ(run.Out, "");
        CAviReader reader;
        ASSERT_TRUE(reader.Open(path)) << reader.Error();
        // Frames at ticks 0, 1 and 3, plus the empty sample at 2.
        EXPECT_EQ(reader.Streams()[0].Samples.size(), 4u);
        // Stored pictures carry 0 as the stream's handler; the other two carry their own code.
        EXPECT_EQ(reader.Streams()[0].Header.fccHandler,
                  std::string(codec) == "dib"       ? 0
                      : std::string(codec) == "png" ? kMpng
                                                    : kMjpg);
    }
    const std::string plain = TempPath("tool-default.avi");
    ASSERT_EQ(RunTool("export " + Quoted(movie.Path()) + " " + Quoted(plain)).Exit, 0);
    // Without --codec the tool stores the pictures as they are. The quality given to the earlier
    // run must not have changed a byte.
    EXPECT_EQ(Slurp(plain), Slurp(TempPath("tool-dib.avi")));
}

// Exit code 1 stands for a command line that can't be used and 2 for an export that was tried and
// failed. Standard output stays empty in both, so a script never takes an error for a result.
TEST(ExportTool, UsageAndFailures)
{
    TempFile movie(TestMovie(4, 2, {{1, 0}}).Bytes, "tool.vid");
    const std::string m = Quoted(movie.Path());
    const std::string out = Quoted(TempPath("usage.avi"));
    struct Case
    {
        std::string Arguments;
        int Exit;
        std::string Err;  // start of standard error
    };
    const Case cases[] = {
        {"export", 1, "quenlo-tool: usage: quenlo-tool export FILE.vid OUT.avi"},
        {"export " + m, 1, "quenlo-tool: usage: quenlo-tool export FILE.vid OUT.avi"},
        {"export " + m + " " + out + " --codec cinepak", 1, "quenlo-tool: export: unknown codec 'cinepak'"},
        {"export " + m + " " + out + " --quality 10001", 1, "quenlo-tool: export: quality must be 0 to 10000"},
        {"export " + m + " " + out + " --quality", 1, "quenlo-tool: export: --quality needs a value"},
        {"export " + m + " " + out + " --fast", 1, "quenlo-tool: export: unknown option '--fast'"},
        // The player's text, and why.
        {"export " + m + " " + m, 2,
         "Failed to create avi file " + movie.Path() + ": it is the input \"" + movie.Path() + "\" itself"},
        {"export " + m + " " + Quoted(TempPath("none/x.avi")), 2,
         "Failed to create avi file " + TempPath("none/x.avi") + ": No such file or directory.\n"},
        {"export " + Quoted(TempPath("missing.vid")) + " " + out, 2, ""},
        {"export " + Quoted(movie.Path() + ".txt") + " " + out, 2, "This is not a valid .vid file!\n"},
        {"codecs extra", 1, "quenlo-tool: usage: quenlo-tool codecs"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.Arguments);
        EXPECT_EQ(run.Exit, c.Exit) << c.Arguments;
        // Compares only as many characters as the case gives, so a message may go on with details.
        EXPECT_EQ(run.Err.substr(0, c.Err.size()), c.Err) << c.Arguments;
        EXPECT_EQ(run.Out, "") << c.Arguments;
    }
}

// The AVI's size is known before anything is written: one that would not
// fit the target's free space, what an AVI file indexes, or a stream's
// 32-bit positions is refused at once, with the player's text, why, and how
// large it would be.
TEST(ExportTool, AnAviTooLargeIsRefusedBeforeItIsWritten)
{
    // 2048 x 2048 pictures stored as they are: 12,582,912 bytes each.
    constexpr uint64_t kPictureBytes = 2048ull * 2048 * 3;
    // The keyword struct is needed because statvfs is also the name of the function called below.
    struct statvfs disk
    { };
    ASSERT_EQ(::statvfs(fs::temp_directory_path().c_str(), &disk), 0);
    // f_bavail counts the blocks open to ordinary users, which can be fewer than all free ones, in
    // units of f_frsize.
    const uint64_t free = uint64_t(disk.f_bavail) * disk.f_frsize;
    struct Case
    {
        const char* Name;
        VidBytes Movie;
        std::string Why;  // the end of the message
    };
    // The first case keeps pictures at 1 x 1 so that only the tick count is too large. The first
    // two expect their own text on a disk of any size, so those limits must be reported ahead of
    // missing space. For the third, 100 GB free hold 7947 pictures; a tenth more and 100 on top
    // make 8841, about 111 GB.
    const Case cases[] = {
        // 32999 x 65535 + 1 samples, one a tick.
        {"ticks", StillMovie(1, 1, 33000, 65535),
         "need 2162589466 video samples, one a tick, more than the 2147483647 an AVI stream counts."},
        // 180000 pictures: 2.26 TB, past the 2.1 TB one stream's super index holds.
        {"index", StillMovie(2048, 2048, 180000, 1),
         "take at least 2.3 TB (2264927072768 bytes), more than the 2.1 TB an AVI file can index."},
        // A tenth more than the space left, whatever others write meanwhile.
        {"free space",
         StillMovie(2048, 2048, uint32_t(std::min<uint64_t>(free / kPictureBytes * 11 / 10 + 100, 65535)), 1),
         " free on its file system."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The count is capped at 65535 pictures, about 825 GB. Where the cap applies the movie may
        // fit after all, and the tool would then really write it.
        if (c.Name == std::string("free space") && free / kPictureBytes * 11 / 10 + 100 > 65535) {
            std::printf("Not tried: a disk of %llu bytes free takes every movie of this test\n",
                        (unsigned long long)free);
            continue;
        }
        const TempFile movie(c.Movie.Bytes, "still.vid");
        const std::string folder = fs::path(movie.Path()).parent_path().string();
        const std::string out = folder + "/still.avi";
        const ToolRun run = RunTool("export " + Quoted(movie.Path()) + " " + Quoted(out));
        EXPECT_EQ(run.Exit, 2);
        const std::string start = "Failed to create avi file " + out + ": it would ";
        EXPECT_EQ(run.Err.substr(0, start.size()), start) << run.Err;
        // Looks for the text at the very end, just before the final newline, which the - 1 steps
        // over. The size is compared first because the subtraction is unsigned and would wrap on a
        // short message.
        EXPECT_TRUE(run.Err.size() > c.Why.size()
                    && run.Err.compare(run.Err.size() - c.Why.size() - 1, c.Why.size(), c.Why) == 0)
            << run.Err;
        // The movie must be alone in its folder afterwards: neither the AVI nor a file under
        // another name may have been started there.
        EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "still.vid");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// Compares the whole text, with its order and spacing, since scripts may read it. The first column
// holds the names that --codec takes, and "quality" stands only at the codec that --quality
// affects.
TEST(ExportTool, CodecsListsTheCompressors)
{
    const ToolRun run = RunTool("codecs");
    EXPECT_EQ(run.Exit, 0);
    EXPECT_EQ(run.Out,
              "dib    \"DIB \"  lossless  -        Full Frames (Uncompressed)\n"
              "mjpeg  \"MJPG\"  lossy     quality  Motion JPEG\n"
              "png    \"MPNG\"  lossless  -        PNG (Lossless)\n");
}

}  // namespace
