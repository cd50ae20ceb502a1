// The executable's main: the device comes up, the program runs, the device goes down. Asked
// for --help or --version it only prints, before anything of the device starts.
#include <string>

#include <windows.h>

#include <host/display.h>
#include <host/process.h>

#include "boot/command_line.h"
#include "boot/host_settings_help.h"

// Exit code of a start that is refused (an unknown option, host settings that forbid the
// device to come up, a screen that cannot be served); standard error says why. A close of
// the program ends with the dialog's 1.
constexpr int RefusedExitCode = 2;

int main(int argc, char** argv) {
    std::string unknown;
    switch (platform::ReadCommandLine(argc, argv, unknown)) {
    case platform::CommandLineAction::PrintHelp:
        platform::PrintHelp(argv[0], stdout);
        return 0;
    case platform::CommandLineAction::PrintVersion:
        platform::PrintVersion(argv[0], stdout);
        return 0;
    case platform::CommandLineAction::Refuse:
        platform::PrintUnknownOption(argv[0], unknown, stderr);
        return RefusedExitCode;
    case platform::CommandLineAction::Start:
        break;
    }
    HostEndProgramOnSignals();
    if (!HostBootDevice()) {
        return RefusedExitCode;
    }
    if (!HostStartDisplay()) {
        HostShutdownDevice();
        return RefusedExitCode;
    }
    WCHAR emptyCommandLine[] = u"";
    int result = WinMain(GetModuleHandleW(nullptr), nullptr, emptyCommandLine, SW_SHOW);
    HostShutdownDevice();
    return result;
}
