// quenlo-tool: the command-line companion of the Quenlo player.
#include <cstdio>
#include <cstring>

#include "tool/tool.h"

namespace {

struct ToolCommand
{
    const char* Name;
    int (*Run)(const ToolArgs& args);
    const char* Usage;
};

const ToolCommand kCommands[] = {
    {"info", RunInfo, "info [--json] FILE.vid"},
    {"snapshot", RunSnapshot, "snapshot FILE.vid N OUT.bmp"},
    {"audio", RunAudio, "audio FILE.vid OUT.wav"},
    {"encode", RunEncode, "encode OUT.vid FRAME.png... [--delay TICKS] [--base-delay TICKS] [--audio SOUND.wav] [--end-marker]"},
    {"export", RunExport, "export FILE.vid OUT.avi [--codec dib|mjpeg|png] [--quality 0-10000]"},
    {"codecs", RunCodecs, "codecs"},
};

void PrintUsage(FILE* to)
{
    std::fprintf(to, "usage: quenlo-tool COMMAND ...\n");
    for (const ToolCommand& command : kCommands)
        std::fprintf(to, "  quenlo-tool %s\n", command.Usage);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        PrintUsage(stdout);
        return kExitOk;
    }
    for (const ToolCommand& command : kCommands) {
        if (std::strcmp(argv[1], command.Name) == 0)
            return command.Run(ToolArgs(argv + 2, argv + argc));
    }
    std::fprintf(stderr, "quenlo-tool: unknown command '%s'\n", argv[1]);
    PrintUsage(stderr);
    return kExitUsage;
}
