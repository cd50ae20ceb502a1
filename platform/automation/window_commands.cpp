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
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
        output.push_back(WindowLine(*window));
    }
    return output;
}

Output ListControls(const Arguments& arguments) {
    if (arguments.size() > 1) {
        return ErrorLine("usage: controls [TITLE]");
    }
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
    long long window = 0;
    long long message = 0;
    long long wParam = 0;
    long long lParam = 0;
    if (arguments.size() != 4 || !ParseNumber(arguments[0], window) ||
        !ParseNumber(arguments[1], message) || !ParseNumber(arguments[2], wParam) ||
        !ParseNumber(arguments[3], lParam) || message < 0 || message > 0xFFFFFFFFLL) {
        return ErrorLine("usage: post HWND MESSAGE WPARAM LPARAM");
    }
    auto handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    if (!user::IsLocalHandle(handle)) {
        return ErrorLine("not a window of this process");
    }
    if (!PostMessageW(handle, static_cast<UINT>(message), static_cast<WPARAM>(wParam),
                      static_cast<LPARAM>(lParam))) {
        return ErrorLine("cannot post to " + arguments[0] + " (error " +
                         std::to_string(GetLastError()) + ")");
    }
    return {"ok"};
}

} // namespace platform::automation
