#pragma once
// What a video's container says of its own length, read from its bytes.
// GStreamer's decoders end a file that is cut short or damaged quietly, and
// its AVI and Ogg demuxers give the length of what they found, not of what
// the file says it holds: this is what to hold the pictures that arrived
// against.
#include <cstdint>
#include <string>

struct DeclaredLength
{
    uint64_t Nanoseconds = 0;  // the video stream's length; 0 when the file does not say
    bool Ended = true;  // false: an Ogg video stream without its last page (the file is cut short)
};

// An AVI: its video stream's length in its header (strh, or OpenDML's dmlh
// when longer). An Ogg: the Theora stream's last page, its time by the
// stream's own header, and whether it is marked as the last. Anything else,
// or a file that can't be read: nothing known.
DeclaredLength ReadDeclaredLength(const std::string& path);
