#pragma once
// Frame pictures for quenlo-tool encode: PNG files (libpng), JPEG files
// (libjpeg-turbo) and BMP files of 1, 4, 8, 24 or 32 bits. Indexed pictures
// come back exactly as they are, others in truecolour.
#include <cstdint>
#include <string>
#include <vector>

#include "encode/rgb_picture.h"
#include "vid/vid_writer.h"

struct InputPicture
{
    bool Indexed = false;
    VidPicture Index;  // an indexed picture: its pixels and palette
    RgbPicture Rgb;    // any other
};

// Whether the first bytes of a file are those of a picture this reader
// knows (by signature); `indexed` tells whether it says it has a palette.
bool IsPictureStart(const std::vector<uint8_t>& head, bool& indexed);

// Reads the picture at `path`, chosen by its signature. An indexed picture
// wider or higher than 65535 pixels comes back with its size but no pixels,
// for the writer to refuse. On failure returns false and `error` says why,
// naming the file.
bool ReadPicture(const std::string& path, InputPicture& picture, std::string& error);
