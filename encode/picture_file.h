#pragma once
// Frame pictures for quenlo-tool encode: PNG files (libpng), JPEG files
// (libjpeg-turbo) and BMP files of 1, 4, 8, 24 or 32 bits by our own readers;
// GIF, TIFF and WebP files, and the BMP files ours does not take (16 bits,
// OS/2 headers), through MagickCore. Indexed PNG and BMP pictures come back
// exactly as they are, others in truecolour; an animation comes back as its
// pictures, each with the time it shows.
#include <cstdint>
#include <string>
#include <vector>

#include "encode/rgb_picture.h"
#include "vid/vid_writer.h"

struct InputPicture
{
    bool Indexed = false;
    VidPicture Index;  // an indexed picture: its pixels and palette
    RgbPicture Rgb;  // any other
    uint64_t Duration = 0;  // an animation's picture: nanoseconds it shows; 0 for a still picture
};

// Whether the first bytes of a file are those of a picture this reader
// knows (by signature); `indexed` tells whether it says it has a palette.
bool IsPictureStart(const std::vector<uint8_t>& head, bool& indexed);

// Pictures are refused past a number of pixels before anything of their size
// is allocated, since a few bytes of file may declare 65535 x 65535. A picture
// coded at its own size may have 4096 x 4096 pixels (coding a frame takes
// about twenty bytes per pixel); one scaled down to a movie of at most that
// size may have twice as many (8192 x 4096, an 8K frame or a 32-megapixel
// photo: reading and scaling take about eleven bytes per pixel).
constexpr uint64_t kCodedPicturePixels = uint64_t(1) << 24;
constexpr uint64_t kScaledPicturePixels = uint64_t(1) << 25;

// Reads the picture at `path`, chosen by its signature, if it has at most
// `maxPixels` pixels. An indexed picture wider or higher than 65535 pixels
// comes back with its size but no pixels, for the writer to refuse. On
// failure returns false and `error` says why, naming the file.
bool ReadPicture(const std::string& path, InputPicture& picture, std::string& error,
                 uint64_t maxPixels = kCodedPicturePixels);
// As ReadPicture, but every picture of a file that holds several (an
// animated GIF or WebP, a TIFF of several pages), in order; an animation's
// pictures carry their Duration. All of them together may have at most
// kAnimationPixels pixels.
bool ReadPictures(const std::string& path, std::vector<InputPicture>& pictures, std::string& error,
                  uint64_t maxPixels = kCodedPicturePixels);
constexpr uint64_t kAnimationPixels = uint64_t(1) << 26;  // about 1000 pictures of 320 x 200
