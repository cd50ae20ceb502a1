#include "boot/command_line.h"

#include <string_view>

namespace platform {

CommandLineAction ReadCommandLine(int argc, char** argv, std::string& unknown) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            return CommandLineAction::PrintHelp;
        }
        if (argument == "--version") {
            return CommandLineAction::PrintVersion;
        }
        if (argument == "--") {
            break; // the arguments after it are passed over whatever they look like
        }
        if (argument.substr(0, 2) == "--") {
            unknown = argument;
            return CommandLineAction::Refuse;
        }
    }
    return CommandLineAction::Start;
}

} // namespace platform
