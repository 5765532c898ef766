// quenlo-tool's command-line conventions: help, version, unknown names,
// --opt=value and "--", with the exit code and first line a script sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/tool_run.h"
#include "tests/support/vid_bytes.h"

namespace {

// With no newline in the text find gives npos and the whole text comes back, so an empty stream
// gives an empty line and nothing throws.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// An entry is what a command's help prints after "usage: quenlo-tool ", up to the first blank
// line, and its first word is the command's name. Further forms start on a line of their own
// behind 7 spaces, the width of "usage: ", and the help test below relies on that indent. A
// changed synopsis has to be changed here to the letter.
const char* const kCommandSynopses[] = {
    "info [--json] FILE.vid",
    "snapshot FILE.vid N OUT.bmp",
    "audio FILE.vid OUT.wav",
    "encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS] [--audio SOUND.wav] [--end-marker]\n"
    "       quenlo-tool encode OUT.vid PICTURE...|VIDEO [--size WxH] [--fps F] [--colors N] [--dither "
    "none|ordered|diffusion] "
    "[--palette movie|scene|frame] [--audio SOUND.wav|--no-audio] [--stats]",
    "export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000] [--jobs N]\n"
    "       quenlo-tool export FILE.vid OUT.webm|OUT.mp4|OUT.gif [--format avi|webm|mp4|gif] [--quality 0-10000] "
    "[--scale 1-8]\n"
    "       quenlo-tool export FILE.vid... --to DIR [--format avi|webm|mp4|gif] [--codec dib|mjpeg|png] [--quality "
    "0-10000]"
    " [--scale 1-8] [--jobs N]",
    "codecs",
};

}  // namespace

// Runs the tool once for each row through the shell. In these rows exit 1 goes with a command line
// that is refused and exit 2 with a file that could not be read.
TEST(ToolCommandLine, ExitCodeAndFirstLine)
{
    // 15 bytes of header and a run frame of 10 make the 25 of "fileSize" below. The codes fill
    // four pixels with 7 and give four literals, just the 4 x 2 picture. A delay of 1 over a base
    // delay of 0 lasts 185 samples, which is 0.016780 s at 11025 Hz.
    TempFile movie(VidBytes::Header(1, 4, 2).Frame(3, 1, {0x84, 7, 4, 1, 2, 3, 4}).Bytes, "m.vid");
    const std::string m = Quoted(movie.Path());
    struct Case
    {
        std::string Arguments;
        int Exit;
        bool ToStdout;  // where the first line goes; the other stream stays empty
        std::string Line;
    };
    // The refused rows name o.avi without a folder, so they must fail before writing, or the file
    // would land in the working folder. The numbers lie just past their limits: 10001 where 10000
    // is the most, 0 where 1 is the least.
    const Case cases[] = {
        {"", 1, false, "usage: quenlo-tool COMMAND ..."},
        {"--help", 0, true, "usage: quenlo-tool COMMAND ..."},
        {"-h", 0, true, "usage: quenlo-tool COMMAND ..."},
        {"--version", 0, true, std::string("quenlo-tool ") + QUENLO_VERSION},
        {"frobnicate", 1, false, "quenlo-tool: unknown command 'frobnicate'"},
        {"--frobnicate", 1, false, "quenlo-tool: unknown option '--frobnicate'"},
        {"info --bogus " + m, 1, false, "quenlo-tool: info: unknown option '--bogus'"},
        {"info -x " + m, 1, false, "quenlo-tool: info: unknown option '-x'"},
        {"export " + m + " o.avi --quality=10001", 1, false,
         "quenlo-tool: export: quality must be 0 to 10000, got '10001'"},
        {"export " + m + " o.avi --codec", 1, false, "quenlo-tool: export: --codec needs a value"},
        {"export " + m + " o.avi --jobs 0", 1, false, "quenlo-tool: export: jobs must be 1 to 256, got '0'"},
        {"export " + m + " o.avi --jobs=x", 1, false, "quenlo-tool: export: jobs must be 1 to 256, got 'x'"},
        {"info --json=true " + m, 0, true,
         "{\"status\": \"Ok\", \"offset\": 0, \"blockIndex\": 0, \"message\": \"\", "
         "\"frameCount\": 1, \"width\": 4, \"height\": 2, \"baseDelay\": 0, "
         "\"hasSound\": false, \"trackLength\": 0, \"blockCount\": 1, \"frames\": "
         "[{\"number\": 1, \"kind\": 3, \"palette\": false, \"start\": 0, \"end\": 185}], "
         "\"version\": 1, \"file\": \""
             + movie.Path()
             + "\", \"reason\": \"\", "
               "\"fileSize\": 25, \"trackSeconds\": 0.000000, \"durationSamples\": 185, "
               "\"durationSeconds\": 0.016780, \"blocks\": {\"runFrames\": 1, \"deltaFrames\": 0, "
               "\"deltaFramesFromRow\": 0, \"palettes\": 0, \"soundChunks\": 0, "
               "\"soundContinuations\": 0, \"endMarkers\": 0}}"},
        // After "--" a name that starts with a dash is a file, not an option.
        {"info -- -x.vid", 2, false, "Could not open file \"-x.vid\" for reading. No such file or directory."},
        {"info " + m + " --version", 1, false, "quenlo-tool: info: unknown option '--version'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const ToolRun run = RunTool(c.Arguments);
        EXPECT_EQ(run.Exit, c.Exit);
        EXPECT_EQ(FirstLine(c.ToStdout ? run.Out : run.Err), c.Line);
        // The other stream must hold nothing at all, so that messages never mix with what a script
        // reads.
        EXPECT_EQ(c.ToStdout ? run.Err : run.Out, "");
        // Every unknown name points the user at --help.
        if (c.Line.find("unknown") != std::string::npos) {
            // The rows with "unknown" in their line expect it on standard error, so that is the
            // stream searched here.
            EXPECT_NE(run.Err.find("--help"), std::string::npos) << run.Err;
        }
    }
}

// Takes a command's name from its synopsis, then holds the synopsis against the two places that
// print it: the command's own help and the tool's --help.
TEST(ToolCommandLine, EachCommandsHelpGoesToStdout)
{
    for (const char* synopsis : kCommandSynopses) {
        // "codecs" has no space: find gives npos and the whole entry is the name.
        const std::string name = std::string(synopsis).substr(0, std::string(synopsis).find(' '));
        SCOPED_TRACE(name);
        for (const char* flag : {" --help", " -h"}) {
            const ToolRun run = RunTool(name + flag);
            EXPECT_EQ(run.Exit, 0);
            // The cut at the first blank line keeps all forms of the synopsis and leaves out the
            // text that follows.
            EXPECT_EQ(run.Out.substr(0, run.Out.find("\n\n")), std::string("usage: quenlo-tool ") + synopsis);
            EXPECT_EQ(run.Err, "");
        }
        // The tool's own help lists the same forms.
        std::string listed = "  quenlo-tool " + std::string(synopsis) + "\n";
        // Later forms stand behind 7 spaces in a command's usage but behind 2 in the tool's list.
        // Each pass turns one such indent into 2 spaces, which no longer match, so the loop ends
        // by itself.
        for (size_t at; (at = listed.find("       quenlo")) != std::string::npos;)
            listed.replace(at, 7, "  ");
        // The newline at the end of the searched text makes the match reach the end of the line,
        // so a listed form with something more after it fails.
        EXPECT_NE(RunTool("--help").Out.find(listed), std::string::npos);
    }
}

// The same command writes to a file and then to "-", and the two results must agree byte for byte.
TEST(ToolCommandLine, DashIsStandardOutput)
{
    TempFile movie(VidBytes::Header(1, 4, 2).GreyPalette().Sound({1, 2, 3}).Frame(3, 1, {0x84, 7, 4, 1, 2, 3, 4}).Bytes,
                   "m.vid");
    // Named without an extension, so that both snapshot and audio accept it as their output.
    TempFile file({}, "out");
    for (const std::string& command : {"snapshot " + Quoted(movie.Path()) + " 1", "audio " + Quoted(movie.Path())}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(RunTool(command + " " + Quoted(file.Path())).Exit, 0);
        const ToolRun run = RunTool(command + " -");
        EXPECT_EQ(run.Exit, 0) << run.Err;
        EXPECT_EQ(run.Out, Slurp(file.Path()));
        // A tool that took "-" for a file name would have left such a file in the working folder.
        EXPECT_FALSE(std::filesystem::exists("-"));
    }
    // A standard output that takes nothing is a failure, not a success.
    const std::string command =
        std::string(QUENLO_TOOL_PATH) + " audio " + Quoted(movie.Path()) + " - >/dev/full 2>" + Quoted(file.Path());
    // Run without RunTool, which adds its own redirection of standard output at the end; the shell
    // lets the last one win, and /dev/full would not be used. Writes to /dev/full fail with
    // ENOSPC, the reason the message must carry.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(Slurp(file.Path()), "Could not write to standard output: No space left on device.\n");
}

// The failing movie stands between two good ones, so the last file shows that the batch went on
// after the failure.
TEST(ToolCommandLine, BatchExportGoesOnPastAFailedMovie)
{
    const std::vector<uint8_t> good = VidBytes::Header(1, 4, 2).Frame(3, 1, {0x84, 7, 4, 1, 2, 3, 4}).Bytes;
    // The bad movie is a bare header that announces 3 frames with no block behind it. LAST.VID
    // checks that a capital extension is replaced as well while the stem keeps its case, giving
    // LAST.avi.
    TempFile first(good, "first.vid"), bad(VidBytes::Header(3, 4, 2).Bytes, "bad.vid"), last(good, "LAST.VID");
    // Only the folder of this file is wanted: it serves as the batch's destination and goes away
    // with the object.
    TempFile folder({}, "unused");
    const std::string dir = std::filesystem::path(folder.Path()).parent_path().string();
    const ToolRun run = RunTool("export " + Quoted(first.Path()) + " " + Quoted(bad.Path()) + " " + Quoted(last.Path())
                                + " --to=" + Quoted(dir) + " --codec png");
    EXPECT_EQ(run.Exit, 2);
    EXPECT_EQ(run.Out, "");
    EXPECT_EQ(run.Err,
              "quenlo-tool: export: 1 of 3 movies failed:\n  " + bad.Path()
                  + ": Could not parse file \"bad.vid\". Bad header format.\n");
    // Slurp gives an empty string for a file that can't be opened, so a missing export fails here
    // too.
    for (const char* name : {"first.avi", "LAST.avi"})
        EXPECT_EQ(Slurp(dir + "/" + name).substr(0, 4), "RIFF") << name;
    EXPECT_FALSE(std::filesystem::exists(dir + "/bad.avi"));

    // All good: exit 0 and nothing said; a folder that is not there is refused.
    const ToolRun ok = RunTool("export " + Quoted(first.Path()) + " --to " + Quoted(dir));
    EXPECT_EQ(ok.Exit, 0) << ok.Err;
    EXPECT_EQ(ok.Err, "");
    const ToolRun missing = RunTool("export " + Quoted(first.Path()) + " --to " + Quoted(dir + "/none"));
    EXPECT_EQ(missing.Exit, 2);
    EXPECT_EQ(missing.Err, "\"" + dir + "/none\" is not a folder.\n");
}

// Of two movies of one name, the first is written and the second listed
// as a failure; names with control characters are listed quoted and escaped,
// each failure on one line.
TEST(ToolCommandLine, BatchExportListsDuplicatesAndQuotesNamesWithNewlines)
{
    const std::vector<uint8_t> good = VidBytes::Header(1, 4, 2).Frame(3, 1, {0x84, 7, 4, 1, 2, 3, 4}).Bytes;
    // A fill of four 9s covers 2 x 2 pixels. The picture differs from the first movie's so that
    // the last check can tell which of the two was written to clip.avi.
    const std::vector<uint8_t> other = VidBytes::Header(1, 2, 2).Frame(3, 1, {0x84, 9}).Bytes;
    // Each TempFile has a folder of its own, which is what lets two files share the name clip.vid.
    TempFile first(good, "clip.vid"), second(other, "clip.vid"), bad(VidBytes::Header(3, 4, 2).Bytes, "bad\nline.vid");
    TempFile alone({}, "alone.avi"), folder({}, "unused");
    const std::string dir = std::filesystem::path(folder.Path()).parent_path().string();
    // A single export of the first movie gives the bytes that the batch's clip.avi is compared
    // with.
    ASSERT_EQ(RunTool("export " + Quoted(first.Path()) + " " + Quoted(alone.Path())).Exit, 0);

    const ToolRun run = RunTool("export " + Quoted(first.Path()) + " " + Quoted(second.Path()) + " "
                                + Quoted(bad.Path()) + " --to " + Quoted(dir));
    EXPECT_EQ(run.Exit, 2);
    // The file's name is 12 characters long with its newline counted as one. They are cut from the
    // path and put back with the newline written as a backslash and an n.
    const std::string badListed = "\"" + bad.Path().substr(0, bad.Path().size() - 12) + "bad\\nline.vid\"";
    EXPECT_EQ(run.Err,
              "quenlo-tool: export: 2 of 3 movies failed:\n  " + second.Path() + ": \"" + dir
                  + "/clip.avi\" is the export of \"" + first.Path() + "\".\n  " + badListed
                  + ": Could not parse file \"bad\\nline.vid\". Bad header format.\n");
    // Had the second movie replaced the first one's export, its 2 x 2 picture would show up here.
    EXPECT_EQ(Slurp(dir + "/clip.avi"), Slurp(alone.Path()));
}

// On a terminal the batch shows one line, redrawn, that counts the whole batch.
TEST(ToolCommandLine, BatchExportShowsOneProgressLine)
{
    const std::vector<uint8_t> good = VidBytes::Header(1, 4, 2).Frame(3, 1, {0x84, 7, 4, 1, 2, 3, 4}).Bytes;
    TempFile first(good, "one.vid"), second(good, "two.vid"), screen({}, "screen.txt");
    const std::string dir = std::filesystem::path(first.Path()).parent_path().string();
    // script(1) gives the tool a terminal and copies what it shows to the file.
    const std::string tool = std::string(QUENLO_TOOL_PATH) + " export " + Quoted(first.Path()) + " "
        + Quoted(second.Path()) + " --to " + Quoted(dir);
    // With -e script passes on the tool's exit status, without which the check below would not see
    // a failed export. The quotes inside the command close and reopen the outer ones, so it stays
    // one word only while the paths have no blanks or shell characters.
    const std::string command = "script -qec " + Quoted(tool) + " " + Quoted(screen.Path()) + " >/dev/null </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string shown = Slurp(screen.Path());
    // script's own lines before and after, where it writes them, go.
    shown = shown.substr(0, shown.rfind("\nScript done"));
    // Keeps what follows the first redraw, a carriage return and the opening bracket of the bar.
    // The min turns npos into the text's size: with no bar the text becomes empty and the checks
    // fail, where substr would have thrown.
    shown = shown.substr(std::min(shown.find("\r["), shown.size()));
    EXPECT_NE(shown.find("] movie 1/2 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("] movie 2/2 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    // Redraws return to the start of the line with a carriage return and add no newline, so a
    // second newline would mean that a second line was shown.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;  // the line ends once, at the end
}

// The manual page is the tool's full reference: every command and option the
// program has must be described there.
TEST(ToolCommandLine, ManualPageNamesEveryCommandAndOption)
{
    // Read from the source tree, so the test needs no installed page.
    const std::string manual = Slurp(std::string(QUENLO_SOURCE_DIR) + "/docs/quenlo-tool.1.scd");
    ASSERT_FALSE(manual.empty());
    const std::string help = RunTool("--help").Out;
    size_t commands = 0;
    // Searches for the name behind two spaces, the indent of the list; the "usage:" line has only
    // one space there and is passed over. Commands with several forms, such as encode, are met and
    // checked once for each.
    for (size_t at = 0; (at = help.find("  quenlo-tool ", at)) != std::string::npos; ++at) {
        // 14 is the length of the searched text, two spaces, the 11 letters of the tool's name and
        // a space.
        const size_t start = at + 14;
        const std::string name = help.substr(start, help.find_first_of(" \n", start) - start);
        // Lines such as the one for an option of the tool itself name no command.
        if (name[0] == '-')
            continue;
        ++commands;
        EXPECT_NE(manual.find("\n*" + name + "*"), std::string::npos) << name;
        const std::string options = RunTool(name + " --help").Out;
        // An option counts when it opens a line behind two spaces. The name starts 3 characters
        // after the match, past the newline and the spaces, and ends at a space or newline:
        // "--jobs N" gives "--jobs".
        for (size_t line = options.find("\n  --"); line != std::string::npos; line = options.find("\n  --", line + 1)) {
            const std::string option = options.substr(line + 3, options.find_first_of(" \n", line + 3) - line - 3);
            if (option != "--help") {
                EXPECT_NE(manual.find("\t*" + option + "*"), std::string::npos) << name << " " << option;
            }
        }
    }
    // Guards against a changed layout of the help, with which the loop would find no command and
    // pass without checking anything.
    EXPECT_GE(commands, 6u);
}

// --quiet: on a terminal, neither a progress line nor the last line; the
// work is done all the same, and failures are still told.
TEST(ToolCommandLine, QuietSilencesProgressAndReports)
{
    const std::vector<uint8_t> good =
        VidBytes::Header(1, 4, 2).GreyPalette().Frame(3, 1, {0x84, 7, 4, 1, 2, 3, 4}).Bytes;
    TempFile movie(good, "one.vid"), screen({}, "screen.txt");
    const std::string dir = std::filesystem::path(movie.Path()).parent_path().string();
    TempFile picture({}, "frame.bmp");
    // Makes the picture that the first encode row reads.
    ASSERT_EQ(RunTool("snapshot " + Quoted(movie.Path()) + " 1 " + Quoted(picture.Path())).Exit, 0);
    struct Case
    {
        std::string Arguments;
        // Empty in the row that fails, where no file is looked for.
        std::string Written;  // the file the command makes
        int Exit;
        bool Told;  // something on the terminal all the same
    };
    const Case cases[] = {
        {"encode " + Quoted(dir + "/out.vid") + " " + Quoted(picture.Path()), dir + "/out.vid", 0, false},
        {"encode " + Quoted(dir + "/video.vid") + " " + Quoted(movie.Path()), dir + "/video.vid", 0, false},
        {"export " + Quoted(movie.Path()) + " " + Quoted(dir + "/out.avi"), dir + "/out.avi", 0, false},
        {"export " + Quoted(movie.Path()) + " " + Quoted(dir + "/out.gif"), dir + "/out.gif", 0, false},
        {"export " + Quoted(movie.Path()) + " --to " + Quoted(dir), dir + "/one.avi", 0, false},
        {"export " + Quoted(movie.Path()) + " " + Quoted(dir + "/none.vid") + " --to " + Quoted(dir), "", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Arguments);
        // The loud run comes first and shows that the command does say something on a terminal;
        // without it a silent quiet run would prove little.
        for (const bool quiet : {false, true}) {
            const std::string tool = std::string(QUENLO_TOOL_PATH) + " " + c.Arguments + (quiet ? " --quiet" : "");
            const std::string command =
                "script -qec " + Quoted(tool) + " " + Quoted(screen.Path()) + " >/dev/null </dev/null";
            const int status = std::system(command.c_str());
            EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.Exit);
            std::string shown = Slurp(screen.Path());
            // The newline cut off here belongs to script's closing line. Where script also writes
            // an opening line, that one keeps its own newline, which the next step needs to find
            // its end.
            shown = shown.substr(0, shown.rfind("\nScript done"));
            if (shown.rfind("Script started", 0) == 0)
                shown = shown.substr(shown.find('\n') + 1);
            // A loud run must show something, and a quiet one just when the row expects to be
            // told. For the row with the missing none.vid both runs must speak.
            EXPECT_EQ(!shown.empty(), !quiet || c.Told) << quiet << " " << shown;
            if (!c.Written.empty()) {
                EXPECT_TRUE(std::filesystem::exists(c.Written));
                // Removed after each run, so that the quiet run has to make the file again and
                // can't pass on the loud run's.
                std::filesystem::remove(c.Written);
            }
        }
    }
}

// An existing folder as export's OUT: refused, with the way to export into it.
TEST(ToolCommandLine, ExportToAFolderSaysToUseTo)
{
    TempFile movie(VidBytes::Header(1, 4, 2).Frame(3, 1, {0x84, 7, 4, 1, 2, 3, 4}).Bytes, "one.vid");
    const std::string dir = std::filesystem::path(movie.Path()).parent_path().string();
    struct Case
    {
        const char* Options;
        const char* Start;
    };
    // DIR stands for the folder's path, known only at run time. The row without options expects
    // the AVI message, as a folder's name has no extension to choose another format.
    const Case cases[] = {
        {"", "Failed to create avi file DIR: Is a directory. An AVI needs a seekable file."},
        {" --format gif", "Could not write \"DIR\": Is a directory. The export needs a regular file."},
        {" --format webm", "Could not write \"DIR\": Is a directory. The export needs a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Options);
        const ToolRun run = RunTool("export " + Quoted(movie.Path()) + " " + Quoted(dir) + c.Options);
        std::string start = c.Start;
        start.replace(start.find("DIR"), 3, dir);
        EXPECT_EQ(run.Exit, 2);
        EXPECT_EQ(run.Err, start + " To export into the folder, use --to \"" + dir + "\".\n");
        // The refusal must not quietly turn into an export into the folder.
        EXPECT_FALSE(std::filesystem::exists(dir + "/one.avi"));
    }
}
