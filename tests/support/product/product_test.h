// Helpers shared by the tests of the serial class, the splitter and the program shell.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <windows.h>

#include "support/eventually.h"

namespace product_test {

// Set as the last error before a call whose error code a test checks.
inline constexpr DWORD ErrorMarker = 0xdeadbeef;
using testing_support::Eventually;
using testing_support::Patience;

std::u16string Utf16(const char* ascii);

// Waits until a thread waits on `object`: the relay waits on its stop event only once its
// start-up, the purge of the input included, is over.
bool AwaitWaiter(HANDLE object);

// Everything written to the debug output so far, as UTF-8.
std::string DebugOutput();
bool DebugOutputContains(const std::string& text);
void ClearDebugOutput();
// How often a text occurs in the debug output.
int DebugOutputCount(const std::string& text);

// Counts DebugBreak calls instead of stopping the process.
void CountDebugBreaks();
int DebugBreakCount();

// A virtual port's key, registered and activated for the length of a test.
class ActiveVirtualPort {
public:
    explicit ActiveVirtualPort(int port);
    ~ActiveVirtualPort();
    ActiveVirtualPort(const ActiveVirtualPort&) = delete;
    ActiveVirtualPort& operator=(const ActiveVirtualPort&) = delete;

    bool IsActive() const { return device_ != nullptr; }
    // Removes the device while others may still hold it open.
    void Deactivate();

private:
    HANDLE device_ = nullptr;
};

// Opens a device as a second, plain opener.
HANDLE OpenDevice(const WCHAR* name);
bool DeviceExists(const WCHAR* name);

// A message box was shown with this caption and a text that contains `text` (line feeds
// read as blanks).
bool MessageBoxShown(const std::string& caption, const std::string& text);

// Waits for a message box with this caption and dismisses it with OK.
bool DismissMessageBox(const std::u16string& caption);

// Dismisses every message box with this caption, on a thread of its own, while it lives.
class MessageBoxDismisser {
public:
    explicit MessageBoxDismisser(std::u16string caption);
    ~MessageBoxDismisser();
    MessageBoxDismisser(const MessageBoxDismisser&) = delete;
    MessageBoxDismisser& operator=(const MessageBoxDismisser&) = delete;

private:
    std::u16string caption_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace product_test
