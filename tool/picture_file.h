#pragma once
// Frame pictures for quenlo-tool encode: indexed PNG files (libpng) and
// indexed BMP files (8 bits, or 1 and 4). Truecolour and greyscale pictures
// are refused, never converted.
#include <string>

#include "vid/vid_writer.h"

// Reads the picture at `path`, chosen by its signature. A picture wider or
// higher than 65535 pixels comes back with its size but no pixels, for the
// writer to refuse. On failure returns false and `error` says why, naming
// the file.
bool ReadIndexedPicture(const std::string& path, VidPicture& picture, std::string& error);
