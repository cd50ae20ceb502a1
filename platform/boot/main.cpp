// The executable's main: the device comes up, the program runs, the device goes down. Asked
// for --help or --version it only prints, before anything of the device starts.
#include <cstring>

#include <windows.h>

#include <host/display.h>
#include <host/process.h>

#include "boot/host_settings_help.h"

// Exit code when the host settings forbid the device or its screen to come up; standard
// error says why.
constexpr int RefusedExitCode = 2;

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        platform::PrintHelp(argv[0], stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        platform::PrintVersion(argv[0], stdout);
        return 0;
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
