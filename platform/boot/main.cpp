// The executable's main: the device comes up, the program runs, the device goes down.
#include <windows.h>

#include <host/display.h>
#include <host/process.h>

int main() {
    HostBootDevice();
    if (!HostStartDisplay()) {
        HostShutdownDevice();
        return 1;
    }
    WCHAR emptyCommandLine[] = u"";
    int result = WinMain(GetModuleHandleW(nullptr), nullptr, emptyCommandLine, SW_SHOW);
    HostShutdownDevice();
    return result;
}
