/*
 * Reaches the windows of other processes through their automation sockets. Listing sends "windows"
 * to each of them and parses the answers; posting sends a "post" line to a process whose id fits
 * the handle. Both rely on MayOwn, which ties a handle to a process by the id bits within it. The
 * first local window starts this process's own server, so that others can reach it in turn.
 */
#include "automation/process_windows.h"

#include <cstdio>
#include <limits>
#include <mutex>
#include <unistd.h>

#include "automation/command_server.h"
#include "automation/command_text.h"
#include "automation/runtime_sockets.h"
#include "kernel/utf.h"

namespace platform::automation {
namespace {

// Short, so that a hung process slows an enumeration only a little and never blocks it.
constexpr int ListTimeoutMs = 500;
constexpr int PostTimeoutMs = 1000;

// Handles carry the low 22 bits of their process id above a 10-bit slot.
constexpr unsigned SlotBits = 10;
// The 22 bits kept are 0x3FFFFF. Process 5000 with slot 3 has the handle 5000 * 1024 + 3 =
// 5120003, and shifting that right by 10 gives 5000 again.
constexpr uint32_t ProcessMask = (1u << (32 - SlotBits)) - 1;

// A match is necessary but not proof: process ids that differ by a multiple of 4194304 share the
// same 22 bits.
bool MayOwn(pid_t process, HWND window) {
    auto value = reinterpret_cast<uintptr_t>(window);
    return value <= 0xFFFFFFFFu &&
           (value >> SlotBits) == (static_cast<uint32_t>(process) & ProcessMask);
}

// The value of "name=" up to the next space.
bool FieldValue(const std::string& line, const std::string& name, std::string& value) {
    // The space in front makes the name match only at the start of a field, so "pid" is not found
    // inside a longer name. The first match counts, so a title, whose text may hold the same
    // pattern, has to come after the fields read here.
    std::string key = " " + name + "=";
    size_t start = (" " + line).find(key);
    if (start == std::string::npos) {
        return false;
    }
    // In "hwnd=12 pid=7" the key " pid=" is found at 8 of the padded text; 8 + 5 - 1 = 12 is the
    // place of the 7 in `line` itself.
    start += key.size() - 1; // the leading space we added
    size_t end = line.find(' ', start);
    value = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

} // namespace

// `window` is written only after every part has parsed, so a refused line leaves it untouched. A
// handle or process id of 0 is refused.
bool ParseWindowLine(const std::string& line, user::RemoteWindow& window) {
    std::string handleText;
    std::string processText;
    uint32_t handle = 0;
    pid_t process = 0;
    if (!FieldValue(line, "hwnd", handleText) || !FieldValue(line, "pid", processText) ||
        ParseNumber(handleText, uint32_t{1}, UINT32_MAX, handle) != NumberCheck::Valid ||
        ParseNumber(processText, pid_t{1}, std::numeric_limits<pid_t>::max(), process) !=
            NumberCheck::Valid) {
        return false;
    }
    size_t title = line.find(" title=\"");
    if (title == std::string::npos) {
        return false;
    }
    // Seven characters, the space, the name and the equals sign, stand before the opening quote,
    // where UnquoteText must start.
    size_t position = title + 7;
    std::optional<std::string> text = UnquoteText(line, position);
    if (!text) {
        return false;
    }
    window.handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
    window.processId = static_cast<DWORD>(process);
    window.title = Utf8ToUtf16(*text);
    return true;
}

std::vector<user::RemoteWindow> ProcessWindows::ListRemoteWindows() {
    std::vector<user::RemoteWindow> windows;
    pid_t self = getpid();
    for (pid_t process : ProcessesWithSockets()) {
        std::vector<std::string> lines;
        // This process is skipped before any call is made. One that fails to answer in time loses
        // just its own windows; the others are still listed.
        if (process == self ||
            CallProcess(process, "windows", ListTimeoutMs, lines) != CallOutcome::Answered) {
            continue;
        }
        for (const std::string& line : lines) {
            user::RemoteWindow window;
            if (ParseWindowLine(line, window) && MayOwn(process, window.handle)) {
                windows.push_back(std::move(window));
            }
        }
    }
    return windows;
}

bool ProcessWindows::PostRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Everything travels in decimal. LPARAM is signed, so it may go out with a minus sign.
    std::string line = "post " + std::to_string(reinterpret_cast<uintptr_t>(window)) + " " +
                       std::to_string(message) + " " + std::to_string(wParam) + " " +
                       std::to_string(lParam);
    pid_t self = getpid();
    for (pid_t process : ProcessesWithSockets()) {
        std::vector<std::string> answer;
        if (process != self && MayOwn(process, window) &&
            CallProcess(process, line, PostTimeoutMs, answer) == CallOutcome::Answered &&
            answer.size() == 1 && answer[0] == "ok") {
            return true;
        }
    }
    return false;
}

void ProcessWindows::LocalWindowCreated() {
    static std::once_flag started;
    // A failed start is reported on stderr and not tried again by later windows, because the call
    // returned normally and so used up the flag.
    std::call_once(started, [] {
        std::string error;
        if (!StartCommandServer(error)) {
            fprintf(stderr, "forkline: no automation socket: %s\n", error.c_str());
        }
    });
}

} // namespace platform::automation
