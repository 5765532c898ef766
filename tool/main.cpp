// quenlo-tool: the command-line companion of the Quenlo player.
//
// The command line is parsed by CLI11 in two steps: the tool's own options
// (--help, --version) up to the command's name, then the command's arguments
// by a parser that the command defines (see ToolCommand in tool.h).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tool/files.h"
#include "tool/tool.h"

namespace {

// The commands, in the order --help lists them.
const ToolCommand* const kCommands[] = {
    &kInfoCommand,   &kSnapshotCommand, &kAudioCommand,     &kEncodeCommand,
    &kExportCommand, &kCodecsCommand,   &kThumbnailCommand,
};

void PrintUsage(FILE* to)
{
    std::fprintf(to, "usage: quenlo-tool COMMAND ...\n");
    for (const ToolCommand* command : kCommands)
        std::fputs(SynopsisLines(*command, "  ").c_str(), to);
    std::fprintf(
        to,
        "  quenlo-tool --version\n"
        "Run 'quenlo-tool COMMAND --help' for a command's options; 'man quenlo-tool' for the whole reference.\n");
}

std::string HelpHint(const char* command)
{
    return std::string("Run 'quenlo-tool ") + command + " --help' for its options.";
}

// A command's --help: its usage line, what it does, its options.
class CCommandHelp : public CLI::Formatter
{
public:
    explicit CCommandHelp(const ToolCommand& command) : m_command(command) { }

    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override
    {
        std::string options = make_groups(app, mode);
        options.erase(0, options.find_first_not_of('\n'));
        return UsageLine(m_command) + "\n\n" + m_command.Summary + "\n\n" + options;
    }

private:
    const ToolCommand& m_command;
};

// The name of the option a CLI11 mismatch is about: its message starts "--name: ...".
std::string MismatchedOption(const CLI::ParseError& error)
{
    const std::string text = error.what();
    return text.substr(0, text.find(':'));
}

int RunCommand(const ToolCommand& command, std::vector<std::string> args)
{
    CLI::App parser(command.Summary, std::string("quenlo-tool ") + command.Name);
    parser.formatter(std::make_shared<CCommandHelp>(command));
    parser.allow_extras();  // unknown options are reported below, in our words
    parser.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    const ToolRunner run = command.Define(parser);

    std::reverse(args.begin(), args.end());  // CLI11 takes the vector last argument first
    try {
        parser.parse(args);
    } catch (const CLI::CallForHelp&) {
        std::fputs(parser.help().c_str(), stdout);
        return kExitOk;
    } catch (const CLI::ArgumentMismatch& error) {
        return UsageError(std::string(command.Name) + ": " + MismatchedOption(error) + " needs a value\n"
                          + UsageLine(command));
    } catch (const CLI::ParseError& error) {
        return UsageError(std::string(command.Name) + ": " + error.what() + "\n" + UsageLine(command) + "\n"
                          + HelpHint(command.Name));
    }
    // Each command takes all its plain arguments, so what is left over is an
    // option it does not have ("--" itself is kept by CLI11 as a marker).
    for (const std::string& extra : parser.remaining()) {
        if (extra != "--")
            return UsageError(std::string(command.Name) + ": unknown option '" + extra + "'\n" + UsageLine(command)
                              + "\n" + HelpHint(command.Name));
    }
    return run();
}

}  // namespace

int main(int argc, char** argv)
{
    RemoveOutputsOnSignals();
    CLI::App tool("The command-line companion of the Quenlo player", "quenlo-tool");
    tool.set_help_flag();  // the tool prints its own help
    bool help = false;
    bool version = false;
    tool.add_flag("-h,--help", help);
    tool.add_flag("--version", version);
    tool.prefix_command();  // the command's name and everything after it are the command's
    tool.allow_extras();
    try {
        tool.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return UsageError(std::string(error.what()) + "\nRun 'quenlo-tool --help' for the commands.");
    }
    std::vector<std::string> rest = tool.remaining();
    if (!rest.empty() && rest.front() == "--")
        rest.erase(rest.begin());
    if (help) {
        PrintUsage(stdout);
        return kExitOk;
    }
    if (version) {
        std::printf("quenlo-tool %s\n", QUENLO_VERSION);
        return kExitOk;
    }
    if (rest.empty()) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string& name = rest.front();
    for (const ToolCommand* command : kCommands) {
        if (name == command->Name)
            return RunCommand(*command, std::vector<std::string>(rest.begin() + 1, rest.end()));
    }
    const bool option = name.size() > 1 && name[0] == '-';
    std::fprintf(stderr, "quenlo-tool: unknown %s '%s'\n", option ? "option" : "command", name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
}
