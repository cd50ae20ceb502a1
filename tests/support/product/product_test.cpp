/*
 * Gives product tests their view of the platform: the debug output as text, a count of debug
 * breaks, waiters on a handle, and virtual ports that live as long as an object. The text queries
 * each fetch the whole output anew through DebugOutput, so a test that wants only new lines clears
 * it first.
 */
#include "support/product/product_test.h"

#include <atomic>
#include <thread>
#include <vector>

#include <host/kernel.h>

#include "virtual_port.h"

namespace product_test {

namespace {

std::atomic<int> debugBreaks{0};

void CountBreak() {
    ++debugBreaks;
}

} // namespace

std::u16string Utf16(const char* ascii) {
    std::u16string text;
    for (; *ascii != 0; ++ascii) {
        // Going through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*ascii)));
    }
    return text;
}

bool AwaitWaiter(HANDLE object) {
    return Eventually([&] {
        DWORD waiters = HostCountWaiters(object);
        // Both 0 and 0xFFFFFFFF count as no waiter yet and keep the poll going.
        return waiters != 0 && waiters != 0xFFFFFFFFu;
    });
}

std::string DebugOutput() {
    const DWORD lines = 100000;
    std::vector<char> buffer(1 << 16);
    DWORD length = HostReadDebugOutput(lines, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A length that does not fit below the buffer size triggers one larger read: 70000 leads to a
    // buffer of 70001.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = HostReadDebugOutput(lines, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    // Output may grow between the two reads, so the length is capped to stay inside the buffer.
    return std::string(buffer.data(), length < buffer.size() ? length : buffer.size() - 1);
}

void ClearDebugOutput() {
    HostClearDebugOutput();
}

bool DebugOutputContains(const std::string& text) {
    return DebugOutput().find(text) != std::string::npos;
}

int DebugOutputCount(const std::string& text) {
    const std::string output = DebugOutput();
    int count = 0;
    // Matches do not overlap: "aa" occurs twice in "aaaa".
    for (size_t at = output.find(text); at != std::string::npos;
         at = output.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

void CountDebugBreaks() {
    HostSetDebugBreakHandler(CountBreak);
}

int DebugBreakCount() {
    return debugBreaks;
}

ActiveVirtualPort::ActiveVirtualPort(int port) {
    // The port is registered before its key is activated; a failed activation does not throw but
    // leaves IsActive false.
    RegisterVirtualPort(port);
    WCHAR key[VirtualPortTextSize];
    FormatVirtualPortKey(key, VirtualPortTextSize, port);
    device_ = ActivateDeviceEx(key, nullptr, 0, nullptr);
}

ActiveVirtualPort::~ActiveVirtualPort() {
    Deactivate();
}

void ActiveVirtualPort::Deactivate() {
    if (device_ != nullptr) {
        DeactivateDevice(device_);
        // Cleared so that the destructor does not deactivate the device a second time.
        device_ = nullptr;
    }
}

HANDLE OpenDevice(const WCHAR* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool DeviceExists(const WCHAR* name) {
    HANDLE device = OpenDevice(name);
    if (device == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(device);
    return true;
}

bool MessageBoxShown(const std::string& caption, const std::string& text) {
    std::string line = "MessageBox: " + caption + ": " + text;
    // The expected line is flattened to blanks before the search; as a substring match, text may
    // be just the beginning of the message.
    for (char& c : line) {
        if (c == '\n') {
            c = ' ';
        }
    }
    return DebugOutput().find(line) != std::string::npos;
}

} // namespace product_test
