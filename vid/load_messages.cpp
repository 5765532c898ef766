/*
 * Turns load results and picture sizes into finished English sentences and tests or cuts file
 * names, using nothing but its arguments, so no call depends on an earlier one.
 */
#include "vid/load_messages.h"

#include <cstdio>

bool IsVidFileName(std::string_view name)
{
    // Also keeps size() - 4 below from wrapping around; a bare ".vid" is refused.
    if (name.size() <= 4)
        return false;
    const std::string_view tail = name.substr(name.size() - 4);
    static constexpr char kExtension[] = ".vid";
    for (size_t i = 0; i < 4; ++i) {
        char c = tail[i];
        // Folds ASCII letters only, whatever the locale, so kExtension must stay lower case.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kExtension[i])
            return false;
    }
    return true;
}

std::string FileNameFromPath(std::string_view path)
{
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.find_last_of('/');
#endif
    // A path that ends in a separator gives an empty name.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string LoadFailureMessage(const VidLoadResult& result, std::string_view name)
{
    const std::string quoted = "\"" + std::string(name) + "\"";
    switch (result.Status) {
    case VidLoadStatus::Ok:
        return {};
    case VidLoadStatus::OpenFailed:
        return "Could not open file " + quoted + " for reading.";
    case VidLoadStatus::BadHeader:
        return "Could not parse file " + quoted + ". Bad header format.";
    case VidLoadStatus::BadBlock: {
        // The longest text, with an 11-character block number and 8 hex digits, takes 49 bytes
        // with its terminator.
        char where[64];
        std::snprintf(where, sizeof where, ". Bad block %d at hex offset 0x%08X", int(result.BlockIndex),
                      unsigned(result.Offset));
        return "Could not parse file " + quoted + where;
    }
    }
    // Reached only by a status that no case names.
    return {};
}

std::string PictureTooLargeMessage(uint32_t width, uint32_t height)
{
    return "A picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels cannot be allocated.";
}
