// A program that ends with device files still open, for the process-end tests. It activates
// the recorder as COM3:, opens it twice and then, by FORKLINE_CHILD_MODE:
//   "return": returns 7 from WinMain;
//   "exit":   calls exit(3) from WinMain;
//   "reader": leaves a thread blocked reading COM3: and returns 7;
//   "builtin": opens the built-in port COM1: (none of the above) and returns 7, or 6 when
//              there is no such port.
// It returns 9 when WinMain was called with other arguments than the host promises, 8 when
// the device could not be set up.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/drivers/test_drivers.h"

namespace {

HANDLE OpenPort() {
    return CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

void ReadUntilRefused(HANDLE file) {
    char buffer[4];
    DWORD count = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &count, nullptr)) {
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    if (instance == nullptr || previous != nullptr || commandLine == nullptr ||
        commandLine[0] != 0 || showCommand != SW_SHOW) {
        return 9;
    }
    const char* mode = getenv("FORKLINE_CHILD_MODE");
    if (mode != nullptr && strcmp(mode, "builtin") == 0) {
        HANDLE port = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        return port != INVALID_HANDLE_VALUE ? 7 : 6;
    }
    testing_support::WriteRecorderKey(u"Drivers\\rec3", 3);
    if (ActivateDeviceEx(u"Drivers\\rec3", nullptr, 0, nullptr) == nullptr) {
        return 8;
    }
    HANDLE first = OpenPort();
    HANDLE second = OpenPort();
    if (first == INVALID_HANDLE_VALUE || second == INVALID_HANDLE_VALUE) {
        return 8;
    }
    if (mode != nullptr && strcmp(mode, "exit") == 0) {
        exit(3);
    }
    if (mode != nullptr && strcmp(mode, "reader") == 0) {
        COMMTIMEOUTS blocking{0, 0, 0, 0, 0};
        SetCommTimeouts(first, &blocking);
        std::thread(ReadUntilRefused, first).detach();
    }
    return 7;
}
