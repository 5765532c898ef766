// quenlo-tool info, snapshot and audio, run as a script would run them.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "playback/picture_surface.h"
#include "tests/support/tool_run.h"
#include "tests/support/vid_bytes.h"
#include "vid/decode.h"

namespace {

// Two 4 x 2 frames with a palette and a little sound.
VidBytes SmallMovie()
{
    // The base delay of 1 is added to each frame's own: (2 + 1) and (1 + 1) ticks of 185 samples
    // end at 555 and 925. The bytes are 15 of header, 769 of palette, 9 of sound, frames of 10 and
    // 7 and the end marker, 811 in all, in 5 blocks. Many expected values below rest on these
    // numbers.
    VidBytes v = VidBytes::Header(2, 4, 2, 1);
    // Frame 1 shows 7 7 7 7 over 1 2 3 4. Frame 2 skips one pixel, writes a 9 and ends early on
    // the 0, so only pixel (1, 0) changes and the top row becomes 7 9 7 7.
    v.GreyPalette().Sound({1, 2, 3}).Frame(3, 2, {0x84, 7, 4, 1, 2, 3, 4}).Frame(1, 1, {0x81, 1, 9, 0}).U8(20);
    return v;
}

// The indexes and colour table of an 8-bit indexed PNG; empty when it is none.
struct IndexedPng
{
    // One byte a pixel, rows from the top with no padding between them.
    std::vector<uint8_t> Pixels;
    // Red, green and blue of each entry in turn, so a full table has 768 bytes.
    std::vector<uint8_t> Rgb;
};

// Decodes from memory: libpng asks the callback for bytes, and the callback moves along the
// string. A broken file and one of another colour type both end in an empty result, which the
// caller's comparisons then reject.
IndexedPng ReadIndexedPng(const std::string& bytes)
{
    struct Source
    {
        const std::string* Bytes;
        // Never greater than the string's size, which keeps the subtraction in the callback from
        // wrapping round.
        size_t At = 0;
    } source {&bytes};
    IndexedPng read;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so it has to be set before the first
    // call that reads. A fresh empty value is returned because the one being filled may be half
    // done.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    // libpng takes a plain function here, so the lambda captures nothing and finds its place
    // through the pointer registered beside it.
    png_set_read_fn(png, &source, [](png_structp p, png_bytep data, size_t n) {
        auto* from = static_cast<Source*>(png_get_io_ptr(p));
        // libpng expects the callback to deliver all n bytes; a shorter rest has to end in
        // png_error, which does not return.
        if (n > from->Bytes->size() - from->At)
            png_error(p, "cut short");
        std::memcpy(data, from->Bytes->data() + from->At, n);
        from->At += n;
    });
    png_read_info(png, info);
    png_colorp colors = nullptr;
    int count = 0;
    // At 8 bits a row takes exactly one byte a pixel, which the buffer below relies on. Other
    // depths would need another row size.
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8
        && png_get_PLTE(png, info, &colors, &count) != 0) {
        for (int i = 0; i < count; ++i)
            read.Rgb.insert(read.Rgb.end(), {colors[i].red, colors[i].green, colors[i].blue});
        const uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        read.Pixels.resize(size_t(width) * height);
        // One pass over the rows reads a whole picture only when it is not interlaced.
        for (uint32_t y = 0; y < height; ++y)
            png_read_row(png, read.Pixels.data() + size_t(y) * width, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

}  // namespace

// Compares the output whole, so the order of the keys, the spacing and the number of decimals are
// all fixed by this test. The 925 samples at 11025 Hz give the 0.083900 seconds.
TEST(ToolInfo, JsonOfAGoodMovie)
{
    TempFile movie(SmallMovie().Bytes, "small.vid");
    const ToolRun run = RunTool("info --json " + Quoted(movie.Path()));
    EXPECT_EQ(run.Exit, 0) << run.Err;
    EXPECT_EQ(run.Out,
              "{\"status\": \"Ok\", \"offset\": 0, \"blockIndex\": 0, \"message\": \"\", \"frameCount\": 2, "
              "\"width\": 4, \"height\": 2, \"baseDelay\": 1, \"hasSound\": true, \"trackLength\": 925, "
              "\"blockCount\": 5, \"frames\": [{\"number\": 1, \"kind\": 3, \"palette\": true, \"start\": 0, "
              "\"end\": 555}, {\"number\": 2, \"kind\": 1, \"palette\": false, \"start\": 555, \"end\": 925}], "
              "\"version\": 1, \"file\": \""
                  + movie.Path()
                  + "\", \"reason\": \"\", \"fileSize\": 811, \"trackSeconds\": 0.083900, \"durationSamples\": 925, "
                    "\"durationSeconds\": 0.083900, \"blocks\": {\"runFrames\": 1, \"deltaFrames\": 1, "
                    "\"deltaFramesFromRow\": 0, \"palettes\": 1, \"soundChunks\": 1, \"soundContinuations\": 0, "
                    "\"endMarkers\": 1}}\n");
}

// For each file that can't be loaded, checks that the JSON and the plain form tell the same
// message. The message is stated once, in the row's JSON, and the plain text is derived from it.
TEST(ToolInfo, FailuresCarryThePlayersMessage)
{
    struct Case
    {
        const char* Name;
        std::vector<uint8_t> Bytes;
        const char* FileName;
        std::string Json;  // its first keys, then come version, file, reason and fileSize
    };
    // The bad block's offset of 15 is the first byte after the header. The row clip.vid.bak holds
    // a good movie and is refused for its name alone.
    const Case cases[] = {
        {"bad-block", VidBytes::Header(0, 4, 2).U8(0).Bytes, "x.vid",
         "{\"status\": \"BadBlock\", \"offset\": 15, \"blockIndex\": 0, \"message\": \"Could not parse file "
         "\\\"x.vid\\\". "
         "Bad block 0 at hex offset 0x0000000F\"}\n"},
        {"bad-header", VidBytes::Header(3, 4, 2).Bytes, "h.VID",
         "{\"status\": \"BadHeader\", \"offset\": 0, \"blockIndex\": 0, \"message\": \"Could not parse file "
         "\\\"h.VID\\\". "
         "Bad header format.\"}\n"},
        {"empty",
         {},
         "e.vid",
         "{\"status\": \"OpenFailed\", \"offset\": 0, \"blockIndex\": 0, \"message\": \"Could not open file "
         "\\\"e.vid\\\" "
         "for reading.\"}\n"},
        {"not-vid-name", SmallMovie().Bytes, "clip.vid.bak",
         "{\"status\": \"NotVidName\", \"offset\": 0, \"blockIndex\": 0, \"message\": \"This is not a valid .vid "
         "file!\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempFile file(c.Bytes, c.FileName);
        const ToolRun json = RunTool("info --json " + Quoted(file.Path()));
        const ToolRun plain = RunTool("info " + Quoted(file.Path()));
        EXPECT_EQ(json.Exit, 2);
        // Takes the closing brace and newline off the row's JSON, 2 characters, and adds the keys
        // that depend on the file.
        EXPECT_EQ(json.Out,
                  c.Json.substr(0, c.Json.size() - 2) + ", \"version\": 1, \"file\": \"" + file.Path()
                      + "\", \"reason\": \"\", \"fileSize\": " + std::to_string(c.Bytes.size()) + "}\n");
        EXPECT_EQ(plain.Exit, 2);
        EXPECT_EQ(plain.Out, "");
        // The player's message goes to standard error, in both forms.
        const size_t start = c.Json.find("\"message\": \"") + 12;
        // The text starts 12 characters after the match, past the key, the colon, the space and
        // the opening quote, and stops before the last 3, which are the closing quote, the brace
        // and the newline.
        std::string message = c.Json.substr(start, c.Json.size() - start - 3);
        // Undoes the JSON escape of quotes, the only escape in these messages. Each pass removes
        // one backslash, so the loop comes to an end.
        for (size_t at; (at = message.find("\\\"")) != std::string::npos;)
            message.replace(at, 2, "\"");
        EXPECT_EQ(plain.Err, message + "\n");
        EXPECT_EQ(json.Err, message + "\n");
    }
}

// Without AddressSanitizer, whose shadow memory takes address space and
// whose reads of a copy of our own fill in a file's holes.
#if !defined(__SANITIZE_ADDRESS__)
TEST(ToolInfo, MemoryFollowsTheFilesDataAndARefusalSaysWhy)
{
    // 4 KB of movie in a file of 4 GiB less a byte: the rest is a hole,
    // which holds no data (the zeros there are a bad block).
    const TempFile sparse(VidBytes::Header(1, 4, 2).GreyPalette().Frame(3, 6, {0x88, 1}).Bytes, "sparse.vid");
    // Growing a file this way writes nothing to the new part. The movie's blocks end after 15 +
    // 769 + 5 = 789 bytes, which is 0x315, and the first zero of the hole is read there as block
    // 2, counting from 0.
    ASSERT_EQ(::truncate(sparse.CPath(), off_t((uint64_t(1) << 32) - 1)), 0);
    const ToolRun run = RunTool("info " + Quoted(sparse.Path()), kStallGuard, true);
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Err, "Could not parse file \"sparse.vid\". Bad block 2 at hex offset 0x00000315\n");
    // Without a figure the value stays at -1, which would pass the upper bound below.
    ASSERT_GT(run.PeakKilobytes, 0) << "GNU time gave no figure";
    // 204800 KB, against about 4194304 KB had the whole file been held in memory.
    EXPECT_LT(run.PeakKilobytes, 200 * 1024) << "KB at the most";

    // Under a limit of address space the copy can't be had, and the
    // message tells so.
    const ToolRun limited = RunTool("info " + Quoted(sparse.Path()), "ulimit -v 1048576; " + kStallGuard);
    EXPECT_EQ(limited.Exit, 2);
    EXPECT_EQ(limited.Err, "Could not open file \"sparse.vid\" for reading. Cannot allocate memory.\n");
}
#endif

// A file name here may hold bytes that are not UTF-8, while JSON has to be UTF-8 throughout, in
// the message as well as in the "file" key.
TEST(ToolInfo, JsonIsUtf8WhateverTheFileName)
{
    // A lone continuation byte, a cut sequence, an overlong '/', a surrogate
    // and a code point past U+10FFFF each become U+FFFD per byte; a
    // well-formed 2- and 4-byte character stays as it is.
    const std::string name = "n\x80|\xC3|\xC0\xAF|\xED\xA0\x80|\xF4\x90\x80\x80|\xC3\xA9\xF0\x9F\x8E\xAC.vid";
    // The replacement character U+FFFD in UTF-8. The name's broken parts have 1, 1, 2, 3 and 4
    // bytes and so turn into that many of these. The bars between them also end the hex escapes,
    // which would otherwise swallow hex digits that follow.
    const std::string r = "\xEF\xBF\xBD";
    const std::string shown =
        "n" + r + "|" + r + "|" + r + r + "|" + r + r + r + "|" + r + r + r + r + "|\xC3\xA9\xF0\x9F\x8E\xAC.vid";
    TempFile file(VidBytes::Header(3, 4, 2).Bytes, name);
    const ToolRun run = RunTool("info --json " + Quoted(file.Path()));
    EXPECT_EQ(run.Exit, 2);
    // The part of the path before the name, expected unchanged in the output.
    const std::string folder = file.Path().substr(0, file.Path().size() - name.size());
    EXPECT_EQ(run.Out,
              "{\"status\": \"BadHeader\", \"offset\": 0, \"blockIndex\": 0, \"message\": \"Could not parse file \\\""
                  + shown + "\\\". Bad header format.\", \"version\": 1, \"file\": \"" + folder + shown
                  + "\", \"reason\": \"\", \"fileSize\": 15}\n");
}

TEST(ToolInfo, CountsEveryFrameTheFileHolds)
{
    // 65536 frames: the header stores their number modulo 65536, i.e. 0.
    VidBytes v = VidBytes::Header(0, 2, 2);
    // A delta frame with just the ending 0 in its codes takes 4 bytes and changes no pixel, so the
    // movie stays small.
    for (uint32_t i = 0; i < 65536; ++i)
        v.Frame(1, 1, {0});
    TempFile file(v.Bytes, "long.vid");
    const ToolRun json = RunTool("info --json " + Quoted(file.Path()));
    EXPECT_EQ(json.Exit, 0);
    // The header says 0, so a count taken from it would fail here. At 185 samples each the last
    // frame starts at 65535 * 185 = 12123975 and ends at 12124160.
    EXPECT_NE(json.Out.find("\"frameCount\": 65536,"), std::string::npos);
    EXPECT_NE(json.Out.find(
                  "{\"number\": 65536, \"kind\": 1, \"palette\": false, \"start\": 12123975, \"end\": 12124160}], "),
              std::string::npos);
    const ToolRun plain = RunTool("info " + Quoted(file.Path()));
    EXPECT_NE(plain.Out.find("  frames:      65536\n"), std::string::npos) << plain.Out;
}

// Several files: each reported in turn (JSON: a line each, with its
// "file"), each failure on standard error, exit 2 when any failed.
TEST(ToolInfo, SeveralFilesEachReported)
{
    TempFile good(SmallMovie().Bytes, "good.vid"), bad(VidBytes::Header(3, 4, 2).Bytes, "bad.vid");
    // Lies beside the good movie and also ends in .vid, so the name is accepted and it is the
    // opening that fails.
    const std::string missing = good.Path() + ".gone.vid";
    struct Case
    {
        std::vector<std::string> Files;
        int Exit;
        std::vector<std::string> Statuses;  // JSON, in order
        std::string Err;
    };
    const Case cases[] = {
        {{good.Path(), good.Path()}, 0, {"Ok", "Ok"}, ""},
        {{good.Path(), missing, bad.Path()},
         2,
         {"Ok", "OpenFailed", "BadHeader"},
         "Could not open file \"good.vid.gone.vid\" for reading. No such file or directory.\n"
         "Could not parse file \"bad.vid\". Bad header format.\n"},
        {{bad.Path(), good.Path()}, 2, {"BadHeader", "Ok"}, "Could not parse file \"bad.vid\". Bad header format.\n"},
    };
    for (const Case& c : cases) {
        std::string arguments;
        for (const std::string& f : c.Files)
            arguments += " " + Quoted(f);
        SCOPED_TRACE(arguments);
        const ToolRun json = RunTool("info --json" + arguments);
        EXPECT_EQ(json.Exit, c.Exit);
        EXPECT_EQ(json.Err, c.Err);
        std::vector<std::string> lines;
        // Collects complete lines only: text after the last newline is left out, and the count
        // check below would then miss a report.
        for (size_t at = 0, end; (end = json.Out.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(json.Out.substr(at, end - at));
        ASSERT_EQ(lines.size(), c.Files.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("{\"status\": \"" + c.Statuses[i] + "\"", 0), 0u) << lines[i];
            // The file's key must match its place on the command line, so reports in another order
            // fail.
            EXPECT_NE(lines[i].find(", \"version\": 1, \"file\": \"" + c.Files[i] + "\", "), std::string::npos)
                << lines[i];
            // For the missing file the key with this value must stand where the key "reason"
            // itself stands. For the other files the value must not appear at all.
            EXPECT_EQ(lines[i].find(", \"reason\": \"No such file or directory\""),
                      c.Files[i] == missing ? lines[i].find(", \"reason\"") : std::string::npos);
        }
        const ToolRun plain = RunTool("info" + arguments);
        EXPECT_EQ(plain.Exit, c.Exit);
        EXPECT_EQ(plain.Err, c.Err);
        size_t summaries = 0;
        for (const std::string& f : c.Files)
            summaries += plain.Out.find(f + "\n  frames:") != std::string::npos;
        // Only a movie that loads gets a summary, which opens with its path on a line of its own;
        // failures leave nothing like it in the output.
        EXPECT_EQ(summaries, size_t(std::count(c.Statuses.begin(), c.Statuses.end(), "Ok")));
    }
}

// "-" is standard input: for info a movie (known by its bytes, whatever its
// name), for encode one picture.
TEST(ToolInfo, StandardInput)
{
    TempFile movie(SmallMovie().Bytes, "small.vid"), notMovie({'h', 'i'}, "text.vid");
    // The redirection travels inside the arguments, which RunTool passes to the shell as they are.
    const ToolRun json = RunTool("info --json - <" + Quoted(movie.Path()));
    EXPECT_EQ(json.Exit, 0) << json.Err;
    EXPECT_EQ(json.Out.rfind(
                  "{\"status\": \"Ok\", \"offset\": 0, \"blockIndex\": 0, \"message\": \"\", \"frameCount\": 2, ", 0),
              0u);
    EXPECT_NE(json.Out.find("\"file\": \"-\", \"reason\": \"\", \"fileSize\": 811, "), std::string::npos) << json.Out;
    const ToolRun plain = RunTool("info - <" + Quoted(movie.Path()));
    EXPECT_EQ(plain.Exit, 0);
    // With no file name to show, the summary is headed by the dash itself.
    EXPECT_EQ(plain.Out.rfind("-\n  frames:      2\n  size:        4 x 2\n", 0), 0u) << plain.Out;
    // The redirected file is called text.vid, but the tool sees only its two bytes and has to
    // judge by those.
    const ToolRun piped = RunTool("info - <" + Quoted(notMovie.Path()));
    EXPECT_EQ(piped.Exit, 2);
    EXPECT_EQ(piped.Err, "Could not parse file \"-\". Bad header format.\n");

    // A snapshot of frame 2 through a pipe back into a one-frame movie.
    TempFile out({}, "again.vid");
    // TempFile has made an empty file by this name; with it gone, what is loaded below can only
    // come from encode.
    std::filesystem::remove(out.Path());
    // The shell reports the exit status of the last command of a pipe, here encode, and the
    // captured streams are encode's as well. A failed snapshot shows through the input that encode
    // then lacks.
    const ToolRun encoded = RunTool("snapshot " + Quoted(movie.Path()) + " 2 - | " + QUENLO_TOOL_PATH + " encode "
                                    + Quoted(out.Path()) + " -");
    ASSERT_EQ(encoded.Exit, 0) << encoded.Err;
    CVidMovie again;
    ASSERT_EQ(again.Load(out.CPath()).Status, VidLoadStatus::Ok);
    ASSERT_EQ(again.Frames().Count, 1u);
    // No --delay was given, so the frame lasts the default of 6 ticks, 1110 samples at 185 a tick.
    EXPECT_EQ(again.Frames()[0].End, 6 * kSamplesPerTick);  // an indexed picture's --delay
    CPictureSurface surface(4, 2);
    surface.Create(4, 2);
    DecodeEntry(again.Frames()[0], surface);
    // The top row of frame 2. The 9 shows that the snapshot had both frames decoded and that the
    // indexes came through the pipe unchanged.
    EXPECT_EQ(std::vector<uint8_t>(surface.Bits(), surface.Bits() + 4), (std::vector<uint8_t> {7, 9, 7, 7}));
}

// The test makes no a.vid. The commands must be refused for their form with exit 1; a 2 would mean
// that the tool had gone on to open the file.
TEST(ToolInfo, UsageErrors)
{
    EXPECT_EQ(RunTool("").Exit, 1);
    EXPECT_EQ(RunTool("info").Exit, 1);
    EXPECT_EQ(RunTool("info --bogus a.vid").Exit, 1);
    EXPECT_EQ(RunTool("frobnicate").Exit, 1);
    EXPECT_EQ(RunTool("snapshot a.vid").Exit, 1);
    EXPECT_EQ(RunTool("snapshot a.vid one out.bmp").Exit, 1);
    EXPECT_EQ(RunTool("audio a.vid").Exit, 1);
}

TEST(ToolInfo, ReadableSummary)
{
    TempFile movie(SmallMovie().Bytes, "small.vid");
    const ToolRun run = RunTool("info " + Quoted(movie.Path()));
    EXPECT_EQ(run.Exit, 0);
    EXPECT_NE(run.Out.find("4 x 2"), std::string::npos);
    // 925 / 11025 is 0.0839, shown to three places.
    EXPECT_NE(run.Out.find("0.084 s"), std::string::npos);  // 925 samples
    EXPECT_NE(run.Out.find("delta frames (1):          1"), std::string::npos);
}

TEST(ToolSnapshot, BmpIsHeaderPlusPackedDib)
{
    TempFile movie(SmallMovie().Bytes, "small.vid");
    TempFile bmp({}, "out.bmp");
    ASSERT_EQ(RunTool("snapshot " + Quoted(movie.Path()) + " 2 " + Quoted(bmp.Path())).Exit, 0);

    CVidMovie loaded;
    ASSERT_EQ(loaded.Load(movie.CPath()).Status, VidLoadStatus::Ok);
    CPictureSurface surface(4, 2);
    surface.Create(4, 2);
    // A delta frame changes only some pixels of what is already on the surface, so frame 1 has to
    // be decoded before frame 2.
    DecodeEntry(loaded.Frames()[0], surface);
    DecodeEntry(loaded.Frames()[1], surface);
    const std::vector<uint8_t> dib = surface.CopyOutDib();
    const std::string bytes = Slurp(bmp.Path());
    ASSERT_EQ(bytes.size(), 14 + dib.size());
    // The file size goes into the header's low two bytes; the upper two can stay 0 for a picture
    // this small. The last field, 0x436, is where the pixels start: 14 bytes of this header, 40 of
    // the DIB's and 256 colours of 4 bytes.
    const uint8_t header[14] = {'B', 'M', uint8_t(bytes.size()), uint8_t(bytes.size() >> 8), 0, 0, 0, 0, 0, 0, 0x36, 4,
                                0,   0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 14), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + 14, dib.data(), dib.size()), 0);
    // Frame 2 changed pixel (1, 0) to 9: bottom-up, that is in the second row.
    EXPECT_EQ(uint8_t(bytes[14 + 1064 + 4 + 1]), 9);
}

TEST(ToolSnapshot, FrameOutsideTheMovieAndHugePictures)
{
    TempFile movie(SmallMovie().Bytes, "small.vid");
    TempFile bmp({}, "none.bmp");
    // Removes the empty file that TempFile made, so that its absence later shows that no run wrote
    // one.
    std::remove(bmp.CPath());
    // Any whole number outside the movie, negative or past 32 bits too.
    for (const char* n : {"0", "3", "-1", "4294967298", "123456789012345678901234"}) {
        const ToolRun run = RunTool("snapshot " + Quoted(movie.Path()) + " " + n + " " + Quoted(bmp.Path()));
        EXPECT_EQ(run.Exit, 2);
        EXPECT_NE(run.Err.find("outside 1..2"), std::string::npos) << run.Err;
    }
    EXPECT_FALSE(std::filesystem::exists(bmp.Path()));

    // A file of 19 bytes that asks for a picture of 4294836225 pixels. The tool must turn it down
    // and name the size, with no output left behind.
    TempFile huge(VidBytes::Header(1, 65535, 65535).Frame(1, 1, {0}).Bytes, "huge.vid");
    const ToolRun run = RunTool("snapshot " + Quoted(huge.Path()) + " 1 " + Quoted(bmp.Path()));
    EXPECT_EQ(run.Exit, 2);
    EXPECT_NE(run.Err.find("65535 x 65535"), std::string::npos) << run.Err;
    EXPECT_FALSE(std::filesystem::exists(bmp.Path()));
}

TEST(ToolAudio, WaveHoldsTheWholeTrack)
{
    TempFile movie(SmallMovie().Bytes, "small.vid");
    TempFile wav({}, "out.wav");
    ASSERT_EQ(RunTool("audio " + Quoted(movie.Path()) + " " + Quoted(wav.Path())).Exit, 0);
    const std::string bytes = Slurp(wav.Path());
    ASSERT_EQ(bytes.size(), 44u + 925);
    // The RIFF size 0x3C1 is 961, the 36 bytes of header after that field plus 925 samples. The
    // rate 0x2B11 is 11025, the same as the bytes a second because a sample is one byte, and the
    // data size 0x39D is 925.
    const uint8_t header[44] = {'R', 'I', 'F', 'F', 0xC1, 3, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                ' ', 16,  0,   0,   0,    1, 0,   1,   0,   0x11, 0x2B, 0,   0,   0x11, 0x2B,
                                0,   0,   1,   0,   8,    0, 'd', 'a', 't', 'a',  0x9D, 3,   0,   0};
    EXPECT_EQ(std::memcmp(bytes.data(), header, 44), 0);
    EXPECT_EQ(bytes[44], 1);
    EXPECT_EQ(bytes[46], 3);
    // The sound has 3 samples; from the fourth to the end of the last frame the track is filled
    // with 127.
    EXPECT_EQ(uint8_t(bytes[47]), 127);
    EXPECT_EQ(uint8_t(bytes.back()), 127);

    TempFile silent(VidBytes::Header(1, 4, 2).Frame(1, 1, {0}).Bytes, "silent.vid");
    ASSERT_EQ(RunTool("audio " + Quoted(silent.Path()) + " " + Quoted(wav.Path())).Exit, 0);
    // Goes to the same file as before. Just the header may remain, so this also checks that the
    // 969 bytes of the earlier track are gone.
    EXPECT_EQ(Slurp(wav.Path()).size(), 44u);
}

// The extension of OUT chooses what is written; one the command can't write
// is refused before anything is read, and nothing is written.
TEST(ToolOutputs, TheNameChoosesTheFormat)
{
    struct Case
    {
        const char* Command;  // before the output's name
        const char* Output;  // a file name, or "-"
        const char* Written;  // "BM", "PNG", "RIFF": the file's signature; empty: refused
        const char* CanWrite;  // what the refusal names
    };
    // MOVIE is replaced by the quoted path before the run. The rows pair a plain extension with
    // one in mixed case, none at all and the dash; out.png.gif shows that only the last extension
    // counts.
    const Case cases[] = {
        {"snapshot MOVIE 2", "out.png", "PNG", ""},
        {"snapshot MOVIE 2", "OUT.Png", "PNG", ""},
        {"snapshot MOVIE 2", "out.bmp", "BM", ""},
        {"snapshot MOVIE 2", "out", "BM", ""},
        {"snapshot MOVIE 2", "-", "BM", ""},
        {"snapshot MOVIE 2", "out.jpg", "", "snapshot writes .bmp (an 8-bit BMP) or .png (an indexed PNG)."},
        {"snapshot MOVIE 2", "out.png.gif", "", "snapshot writes .bmp (an 8-bit BMP) or .png (an indexed PNG)."},
        {"thumbnail MOVIE", "out.png", "PNG", ""},
        {"thumbnail MOVIE", "out", "PNG", ""},
        {"thumbnail MOVIE", "-", "PNG", ""},
        {"thumbnail MOVIE", "out.bmp", "", "thumbnail writes .png (a PNG)."},
        {"audio MOVIE", "out.WAV", "RIFF", ""},
        {"audio MOVIE", "out", "RIFF", ""},
        {"audio MOVIE", "-", "RIFF", ""},
        {"audio MOVIE", "out.mp3", "", "audio writes .wav (8-bit mono 11025 Hz WAVE)."},
    };
    TempFile movie(SmallMovie().Bytes, "small.vid");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Command) + " " + c.Output);
        std::string command = c.Command;
        command.replace(command.find("MOVIE"), 5, Quoted(movie.Path()));
        const bool toStandardOutput = std::string(c.Output) == "-";
        // Starts with old content, so that a refusal can be shown to leave the file alone and a
        // success to replace it. For "-" the file is made too but not used.
        TempFile existing({'o', 'l', 'd'}, c.Output);
        const std::string output = toStandardOutput ? "-" : existing.Path();
        const ToolRun run = RunTool(command + " " + Quoted(output));
        const std::string written = toStandardOutput ? run.Out : Slurp(existing.Path());
        if (*c.Written == 0) {
            EXPECT_EQ(run.Exit, 1);
            // The command's name is the first word of the command line, and the extension is the
            // one that std::filesystem finds in the output's name.
            EXPECT_EQ(run.Err,
                      "quenlo-tool: " + command.substr(0, command.find(' ')) + ": \"" + output + "\" names a "
                          + std::filesystem::path(c.Output).extension().string() + " file; " + c.CanWrite + "\n");
            EXPECT_EQ(written, toStandardOutput ? "" : "old");
            continue;
        }
        EXPECT_EQ(run.Exit, 0) << run.Err;
        // A PNG starts with a byte that is not a letter, so its "PNG" is found at 1; the other
        // signatures open the file.
        EXPECT_EQ(written.find(c.Written), std::string(c.Written) == "PNG" ? 1u : 0u);
    }
}

TEST(ToolSnapshot, PngKeepsEveryIndexAndColour)
{
    TempFile movie(SmallMovie().Bytes, "small.vid");
    TempFile png({}, "out.png");
    ASSERT_EQ(RunTool("snapshot " + Quoted(movie.Path()) + " 2 " + Quoted(png.Path())).Exit, 0);
    const IndexedPng read = ReadIndexedPng(Slurp(png.Path()));
    // Frame 1's run, then frame 2's change of pixel (1, 0) to 9; the grey palette shown.
    EXPECT_EQ(read.Pixels, (std::vector<uint8_t> {7, 9, 7, 7, 1, 2, 3, 4}));
    // All 256 entries must be there, also those that no pixel uses. The loop below reads up to
    // byte 766 and needs this size.
    ASSERT_EQ(read.Rgb.size(), 768u);
    // Looks at the green byte of each entry. The palette's 6-bit value is i & 63 and is shown
    // times 4: entry 70 has 6 and gives 24, and the highest value, 63, gives 252.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(read.Rgb[size_t(i) * 3 + 1], (i & 63) * 4) << i;
}
