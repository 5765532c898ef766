// quenlo-tool thumbnail: size and aspect, the frame it picks, failures, and
// what cmake --install puts in place for file managers and GStreamer.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <set>

#include "tests/support/tool_run.h"
#include "tests/support/vid_bytes.h"

namespace {

const std::string kDemo = std::string(QUENLO_SOURCE_DIR) + "/samples/demo.vid";

struct RgbPicture
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgb;
    size_t Colours() const
    {
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 2 < Rgb.size(); i += 3)
            colours.insert(uint32_t(Rgb[i]) << 16 | uint32_t(Rgb[i + 1]) << 8 | Rgb[i + 2]);
        return colours.size();
    }
};

// Reads the PNG with libpng; false when it is none.
bool ReadPng(const std::string& path, RgbPicture& picture)
{
    const std::string file = Slurp(path);
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return false;
    image.format = PNG_FORMAT_RGB;
    picture.Width = image.width;
    picture.Height = image.height;
    picture.Rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr) != 0;
}

ToolRun Thumbnail(const std::string& movie, const std::string& png, const std::string& options = {})
{
    return RunTool("thumbnail " + Quoted(movie) + " " + Quoted(png) + (options.empty() ? "" : " " + options));
}

TEST(ToolThumbnail, AtMostNByNWithThePicturesAspect)
{
    struct Case
    {
        std::string Options;
        uint32_t Width;
        uint32_t Height;
    };
    // 320 x 200; never enlarged.
    const Case cases[] = {
        {"", 256, 160}, {"--size 64", 64, 40}, {"--size=100", 100, 63}, {"--size 1000", 320, 200}, {"--size 1", 1, 1}};
    for (const Case& c : cases) {
        TempFile png({}, "thumb.png");
        const ToolRun run = Thumbnail(kDemo, png.Path(), c.Options);
        ASSERT_EQ(run.Exit, 0) << c.Options << ": " << run.Err;
        RgbPicture picture;
        ASSERT_TRUE(ReadPng(png.Path(), picture)) << c.Options;
        EXPECT_EQ(picture.Width, c.Width) << c.Options;
        EXPECT_EQ(picture.Height, c.Height) << c.Options;
    }
    // A tall picture keeps its aspect the other way.
    TempFile tall(VidBytes::Header(1, 2, 8).GreyPalette().Frame(3, 1, {0x88, 10, 0x88, 50}).Bytes);
    TempFile png({}, "thumb.png");
    ASSERT_EQ(Thumbnail(tall.Path(), png.Path(), "--size 4").Exit, 0);
    RgbPicture picture;
    ASSERT_TRUE(ReadPng(png.Path(), picture));
    EXPECT_EQ(picture.Width, 1u);
    EXPECT_EQ(picture.Height, 4u);
}

TEST(ToolThumbnail, ShowsTheFrameWithTheMostColoursNotTheFadeIn)
{
    // Frame 1 black, frame 2 four greys, frame 3 two: the thumbnail is frame 2.
    TempFile movie(VidBytes::Header(3, 4, 1)
                       .GreyPalette()
                       .Frame(3, 6, {0x84, 0})
                       .Frame(3, 6, {0x04, 10, 20, 30, 40})
                       .Frame(3, 6, {0x82, 10, 0x82, 20})
                       .Bytes);
    TempFile png({}, "thumb.png");
    ASSERT_EQ(Thumbnail(movie.Path(), png.Path()).Exit, 0);
    RgbPicture picture;
    ASSERT_TRUE(ReadPng(png.Path(), picture));
    ASSERT_EQ(picture.Width, 4u);
    // Grey 10 of 63 is 40 of 255 (shifted by 2), and so on.
    EXPECT_EQ(picture.Rgb, std::vector<uint8_t>({40, 40, 40, 80, 80, 80, 120, 120, 120, 160, 160, 160}));

    TempFile demo({}, "demo.png");
    ASSERT_EQ(Thumbnail(kDemo, demo.Path()).Exit, 0);
    ASSERT_TRUE(ReadPng(demo.Path(), picture));
    EXPECT_GT(picture.Colours(), 100u);
}

TEST(ToolThumbnail, BoundedOnMoviesMadeToKeepItBusy)
{
    // The largest picture file managers may meet, 16384 x 16383, and frames
    // that paint a few pixels each: 600 in ten seconds, and 110,000 frames
    // one sample long (each after a sound chunk of one sample).
    VidBytes many = VidBytes::Header(600, 16384, 16383).GreyPalette();
    for (int i = 0; i < 600; ++i)
        many.Frame(1, 1, {2, uint8_t(i), uint8_t(i * 3), 0});
    VidBytes short_ = VidBytes::Header(uint16_t(110000), 16384, 16383).GreyPalette();
    for (int i = 0; i < 110000; ++i)
        short_.SoundCont({128}).Frame(1, 0, {2, uint8_t(i), uint8_t(i >> 8), 0});
        // Minutes of work or half a gigabyte: a limit of CPU seconds and (but
        // under AddressSanitizer) of address space ends the tool if it takes them.
#if defined(__SANITIZE_ADDRESS__)
    const std::string limits = "ulimit -t 60; ";
#else
    const std::string limits = "ulimit -t 20; ulimit -v 409600; ";
#endif
    for (const auto& [name, movie] : {std::pair("600 frames", many), std::pair("frames one sample long", short_)}) {
        SCOPED_TRACE(name);
        TempFile file(movie.Bytes);
        TempFile png({}, "thumb.png");
        const ToolRun run = RunTool("thumbnail " + Quoted(file.Path()) + " " + Quoted(png.Path()), limits);
        ASSERT_EQ(run.Exit, 0) << run.Err;
        RgbPicture picture;
        ASSERT_TRUE(ReadPng(png.Path(), picture));
        EXPECT_EQ(picture.Width, 256u);
        EXPECT_EQ(picture.Height, 256u);
    }
}

TEST(ToolThumbnail, FailuresAndAnyName)
{
    TempFile png({}, "thumb.png");
    EXPECT_EQ(Thumbnail(kDemo, png.Path(), "--size 0").Exit, 1);
    EXPECT_EQ(Thumbnail(kDemo, png.Path(), "--size many").Exit, 1);
    EXPECT_EQ(RunTool("thumbnail " + Quoted(kDemo)).Exit, 1);

    TempFile bad(VidBytes::Header(0, 4, 2).U8(9).Bytes, "bad.vid");
    const std::string fresh = png.Path() + "-fresh.png";
    const ToolRun failed = Thumbnail(bad.Path(), fresh);
    EXPECT_EQ(failed.Exit, 2);
    EXPECT_EQ(failed.Err, "Could not parse file \"bad.vid\". Bad block 0 at hex offset 0x0000000F\n");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    TempFile empty(VidBytes::Header(0, 4, 2).Bytes);
    EXPECT_EQ(Thumbnail(empty.Path(), png.Path()).Exit, 2);
    // A picture past what can be shown is said to be so, not to be missing.
    TempFile huge(VidBytes::Header(1, 65535, 65535).GreyPalette().Frame(1, 6, {0}).Bytes);
    const ToolRun tooLarge = Thumbnail(huge.Path(), fresh);
    EXPECT_EQ(tooLarge.Exit, 2);
    EXPECT_EQ(tooLarge.Err, "A picture of 65535 x 65535 pixels cannot be allocated.\n");
    EXPECT_FALSE(std::filesystem::exists(fresh));

    // File managers know a movie by its first bytes too: the name is not tested.
    const std::string demo = Slurp(kDemo);
    TempFile unnamed(std::vector<uint8_t>(demo.begin(), demo.end()), "movie");
    EXPECT_EQ(Thumbnail(unnamed.Path(), png.Path()).Exit, 0);
}

TEST(Install, PutsTheThumbnailerAndTheGStreamerPlugin)
{
    const std::filesystem::path prefix =
        std::filesystem::temp_directory_path() / ("quenlo-install-" + std::to_string(::getpid()));
    const std::string command =
        "cmake --install " + Quoted(QUENLO_BINARY_DIR) + " --prefix " + Quoted(prefix.string()) + " >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp((prefix / "share/thumbnailers/quenlo.thumbnailer").string()),
              "[Thumbnailer Entry]\nTryExec=quenlo-tool\nExec=quenlo-tool thumbnail %i %o --size %s\n"
              "MimeType=video/x-vid;\n");
    EXPECT_TRUE(std::filesystem::exists(prefix / QUENLO_GST_PLUGIN_DIR / "libgstquenlo.so"));
    std::filesystem::remove_all(prefix);
}

}  // namespace
