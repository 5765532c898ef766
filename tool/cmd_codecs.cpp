// quenlo-tool codecs: one line per compressor, in the registry's order:
// the --codec name, the four-character code in quotes, lossless or lossy,
// "quality" when --quality changes the result ("-" otherwise), the name.
#include <cstdio>

#include "platform/avifile/compressors.h"
#include "tool/tool.h"

namespace {

int RunCodecs(const std::vector<std::string>& args)
{
    if (!args.empty())
        return UsageError(UsageLine(kCodecsCommand));
    for (const AviCompressorInfo& info : AviCompressors()) {
        const char code[5] = {char(info.Handler), char(info.Handler >> 8), char(info.Handler >> 16),
                              char(info.Handler >> 24), 0};
        std::printf("%-6s \"%s\"  %-8s  %-7s  %s\n", info.Id, code, info.Lossless ? "lossless" : "lossy",
                    info.UsesQuality ? "quality" : "-", info.Name);
    }
    return kExitOk;
}

}  // namespace

const ToolCommand kCodecsCommand = {"codecs", "codecs", "Lists the compressors export offers, one per line.",
                                    [](CLI::App& command) { return PlainArguments(command, RunCodecs); }};
