// Writes the movies the web element's tests play, into the folder named on
// the command line, and prints a JSON list of them on standard output:
//   random-N.vid   the random movies of the writer's round-trip test (every
//                  coding, palette changes, sizes from 1 x 1 up, odd widths)
//   odd.vid        a 321 x 7 movie of many frames: rows that are no multiple
//                  of 4, and seeks across the seeker's checkpoints
//   play.vid       2 seconds with sound, every frame one flat colour of its own
//                  (frame n has red 4n): the played order can be read off the canvas
//   bad-*.vid      files the player refuses, one for each kind of message
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/vid_bytes.h"
#include "tests/support/movie_maker.h"
#include "vid/vid_writer.h"

namespace {

std::string g_folder;
std::string g_list;

bool Save(const std::string& name, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(g_folder + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool WriteMovie(const std::string& name, const InputMovie& movie)
{
    CVidWriter writer(movie.BaseDelay, movie.Sound);
    for (const InputFrame& frame : movie.Frames) {
        const VidWriteResult added = writer.AddFrame(frame.Picture, frame.Delay);
        if (!added.Ok()) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), added.Message.c_str());
            return false;
        }
    }
    const VidWriteStats stats = writer.Stats();
    std::vector<uint8_t> file;
    const VidWriteResult finished = writer.Finish(movie.EndMarker, file);
    if (!finished.Ok() || !Save(name, file)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), finished.Ok() ? "cannot write" : finished.Message.c_str());
        return false;
    }
    const VidPicture& first = movie.Frames[0].Picture;
    char entry[256];
    std::snprintf(entry, sizeof entry,
                  "%s{\"name\":\"%s\",\"width\":%u,\"height\":%u,\"frames\":%zu,\"run\":%u,\"delta\":%u,"
                  "\"deltaFromRow\":%u,\"palettes\":%u,\"sound\":%s}",
                  g_list.empty() ? "" : ",\n", name.c_str(), first.Width, first.Height, movie.Frames.size(),
                  stats.Run.Frames, stats.Delta.Frames, stats.DeltaFromRow.Frames, stats.PaletteBlocks,
                  movie.Sound.empty() ? "false" : "true");
    g_list += entry;
    return true;
}

// Many frames of a picture whose width leaves padding in every row: a band
// that moves down and palettes that change every few frames.
InputMovie OddMovie()
{
    InputMovie movie;
    constexpr uint32_t kWidth = 321, kHeight = 7;
    std::vector<uint8_t> pixels(kWidth * kHeight, 0);
    for (uint32_t f = 0; f < 150; ++f) {
        for (uint32_t x = 0; x < kWidth; ++x)
            pixels[(f % kHeight) * kWidth + x] = uint8_t(f + x / 7);
        pixels[(f * 37) % pixels.size()] = uint8_t(255 - f);
        std::vector<VidColor> palette(256);
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = {uint8_t(i + f / 10 * 16), uint8_t(255 - i), uint8_t(i * 7)};
        movie.Frames.push_back({{kWidth, kHeight, pixels, palette}, uint16_t(f % 3)});
    }
    return movie;
}

InputMovie PlayMovie()
{
    InputMovie movie;
    constexpr uint32_t kFrames = 40, kTicks = 3;  // 40 x 50 ms
    std::vector<VidColor> palette(kFrames + 1);
    for (uint32_t i = 0; i <= kFrames; ++i)
        palette[i] = {uint8_t(4 * i), uint8_t(100), uint8_t(200)};
    for (uint32_t f = 1; f <= kFrames; ++f)
        movie.Frames.push_back({{16, 12, std::vector<uint8_t>(16 * 12, uint8_t(f)), palette}, uint16_t(kTicks)});
    movie.Sound.resize(kFrames * kTicks * kSamplesPerTick);
    for (size_t i = 0; i < movie.Sound.size(); ++i)
        movie.Sound[i] = uint8_t(128 + ((i / 25) % 2 == 0 ? 40 : -40));
    return movie;
}

bool WriteBadFiles()
{
    // Kind 99 where the first block should be, and after a palette; a wrong
    // magic; a header cut short; pictures past the size limit.
    VidBytes unknown = VidBytes::Header(1, 4, 4);
    unknown.U8(99);
    VidBytes later = VidBytes::Header(1, 4, 4);
    later.GreyPalette().U8(99);
    VidBytes magic = VidBytes::Header(1, 4, 4);
    magic.Bytes[1] = 'X';
    const std::vector<uint8_t> shortHeader = {'V', 'I', 'D', 0, 0, 1};
    VidBytes huge = VidBytes::Header(1, 65535, 65535);
    huge.GreyPalette().Frame(3, 1, {0x81, 5});
    return Save("bad-block.vid", unknown.Bytes) && Save("bad-later.vid", later.Bytes)
        && Save("bad-magic.vid", magic.Bytes) && Save("bad-short.vid", shortHeader) && Save("bad-empty.vid", {})
        && Save("bad-name.txt", unknown.Bytes) && Save("bad-huge.vid", huge.Bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_movies FOLDER\n");
        return 1;
    }
    g_folder = argv[1];
    for (uint32_t seed = 1; seed <= 16; ++seed)
        if (!WriteMovie("random-" + std::to_string(seed) + ".vid", CMovieMaker(seed).Make()))
            return 1;
    if (!WriteMovie("odd.vid", OddMovie()) || !WriteMovie("play.vid", PlayMovie()) || !WriteBadFiles())
        return 1;
    std::printf("[%s]\n", g_list.c_str());
    return 0;
}
