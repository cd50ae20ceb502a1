// windows, controls, and post: what the process shows, and messages from other processes.
#include <windows.h>

#include "automation/command_text.h"
#include "automation/commands.h"
#include "automation/screen_lookup.h"
#include "automation/screen_text.h"
#include "user/window_system.h"

namespace platform::automation {

Output ListWindows(const Arguments& arguments) {
    if (!arguments.empty()) {
        return ErrorLine("usage: windows");
    }
    std::vector<user::WindowView> windows = user::SnapshotTopLevelWindows();
    Output output;
    // Walks the snapshot from its end, the same direction in which FindTargetWindow searches.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        output.push_back(WindowLine(*window));
    }
    return output;
}

Output ListControls(const Arguments& arguments) {
    if (arguments.size() > 1) {
        return ErrorLine("usage: controls [TITLE]");
    }
    // Must stay alive while `window` is used, which points into it.
    user::ScreenView view = user::SnapshotScreen();
    const user::WindowView* window =
        FindTargetWindow(view, arguments.empty() ? std::string() : arguments[0]);
    if (window == nullptr) {
        return ErrorLine("no such window");
    }
    Output output;
    for (const user::ControlView& control : window->controls) {
        output.push_back(ControlLine(control));
    }
    return output;
}

// Only plain values arrive from another process, and only for this process's own windows,
// so a message can neither carry a pointer nor be sent on to a third process.
Output PostToWindow(const Arguments& arguments) {
    if (arguments.size() != 4) {
        return ErrorLine("usage: post HWND MESSAGE WPARAM LPARAM");
    }
    uintptr_t window = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::string error;
    // The checks stop at the first bad argument, so `error` describes that one. LPARAM has a
    // signed range and WPARAM an unsigned one: -1 is within bounds for the former and below the
    // minimum of the latter.
    if (!NumberArgument(arguments[0], "HWND", uintptr_t{0}, UINTPTR_MAX, window, error) ||
        !NumberArgument(arguments[1], "MESSAGE", UINT{0}, UINT{0xFFFFFFFF}, message, error) ||
        !NumberArgument(arguments[2], "WPARAM", WPARAM{0}, WPARAM{UINTPTR_MAX}, wParam, error) ||
        !NumberArgument(arguments[3], "LPARAM", LPARAM{INTPTR_MIN}, LPARAM{INTPTR_MAX}, lParam,
                        error)) {
        return ErrorLine("post: " + error);
    }
    auto handle = reinterpret_cast<HWND>(window);
    // Has to come before PostMessageW, because a handle given by the caller may belong to another
    // process.
    if (!user::IsLocalHandle(handle)) {
        return ErrorLine("not a window of this process");
    }
    if (!PostMessageW(handle, message, wParam, lParam)) {
        return ErrorLine("cannot post to " + arguments[0] + " (error " +
                         std::to_string(GetLastError()) + ")");
    }
    // Says that the message was queued; the window may not have handled it yet.
    return {"ok"};
}

} // namespace platform::automation
