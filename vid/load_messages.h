#pragma once
// What the player says about a file it is asked to open; shared by the player
// and quenlo-tool so that both speak with one voice.
#include <cstdint>
#include <string>
#include <string_view>

#include "vid/vid_file.h"

// True when the name is longer than 4 characters and ends in ".vid" in any case.
bool IsVidFileName(std::string_view name);
// The part of a path after its last separator ('/'; on Windows '\\' too), or
// the whole path when it has none.
std::string FileNameFromPath(std::string_view path);
// The message box text for a failed load of the file called `name`; empty for Ok.
std::string LoadFailureMessage(const VidLoadResult& result, std::string_view name);

// Why a movie whose pictures are width x height can't be shown or written:
// their pixel memory can't be had, or they pass the pictures' size limit.
std::string PictureTooLargeMessage(uint32_t width, uint32_t height);

inline constexpr const char* kNotVidFileMessage = "This is not a valid .vid file!";
