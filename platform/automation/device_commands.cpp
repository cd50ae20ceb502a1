// tray, tap-tray, screenshot, debug and state: the top bar's icons, pictures, the debug
// output and the host's status board.
#include <windows.h>

#include "automation/command_text.h"
#include "automation/commands.h"
#include "automation/screen_lookup.h"
#include "automation/screen_text.h"
#include "display/screenshot.h"
#include "kernel/debug_output.h"
#include "kernel/status_board.h"

namespace platform::automation {
namespace {

// The line count when debug comes without N.
constexpr size_t DefaultDebugLines = 20;
constexpr size_t MostDebugLines = 100000;

} // namespace

Output ListTray(const Arguments& arguments) {
    if (!arguments.empty()) {
        return ErrorLine("usage: tray");
    }
    Output output;
    // Each call takes a new snapshot, so the ids listed here may be gone by the time a tap-tray
    // arrives.
    for (const user::TrayIconView& icon : user::SnapshotScreen().tray) {
        output.push_back("id=" + std::to_string(icon.id) + " hwnd=" + HandleText(icon.owner) +
                         " rect=" + RectText(icon.rect));
    }
    return output;
}

// A tap on the icon: the owner gets its callback message with WM_LBUTTONDOWN, then
// WM_LBUTTONUP.
Output TapTray(const Arguments& arguments) {
    if (arguments.size() != 1) {
        return ErrorLine("usage: tap-tray ID");
    }
    UINT id = 0;
    std::string error;
    // Icon ids use the full 32 bits of a UINT: 4294967295 is accepted, 4294967296 is refused.
    if (!NumberArgument(arguments[0], "ID", UINT{0}, UINT{0xFFFFFFFF}, id, error)) {
        return ErrorLine("tap-tray: " + error);
    }
    for (const user::TrayIconView& icon : user::SnapshotScreen().tray) {
        // The id alone decides, not the owner: the first icon in snapshot order that carries it
        // gets the tap, and the loop ends there.
        if (icon.id == id) {
            POINT centre = CentreOf(icon.rect);
            user::InjectTap(centre.x, centre.y);
            // Empty output means success, so the client reads no line before the connection
            // closes.
            return {};
        }
    }
    return ErrorLine("no notification icon " + arguments[0]);
}

Output Screenshot(const Arguments& arguments) {
    // An empty name can arrive as a pair of quotes with nothing between them, so counting the
    // arguments is not enough.
    if (arguments.size() != 1 || arguments[0].empty()) {
        return ErrorLine("usage: screenshot FILE");
    }
    std::string error;
    if (!display::SaveScreenshot(arguments[0], error)) {
        return ErrorLine(error);
    }
    return {};
}

Output DebugLines(const Arguments& arguments) {
    if (arguments.size() > 1) {
        return ErrorLine("usage: debug [N]");
    }
    size_t count = DefaultDebugLines;
    std::string error;
    // Without N the parse is skipped and `count` keeps its default of 20. With N, 0 and 100000 are
    // both still accepted and 100001 is refused.
    if (arguments.size() == 1 &&
        !NumberArgument(arguments[0], "N", size_t{0}, MostDebugLines, count, error)) {
        return ErrorLine("debug: " + error);
    }
    return kernel::RecentDebugLines(count);
}

Output StateLines(const Arguments& arguments) {
    if (!arguments.empty()) {
        return ErrorLine("usage: state");
    }
    return kernel::StatusLines();
}

} // namespace platform::automation
