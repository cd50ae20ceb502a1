/*
 * Turns the screen size from the host settings into the rectangles of the screen's fixed parts,
 * and lines up tray icons inside the top bar. Nothing is cached, so each layout reads the settings
 * afresh, and parts that do not show keep empty rectangles.
 */
#include "user/screen_layout.h"

#include "kernel/host_settings.h"

namespace platform::user {

ScreenLayout ComputeLayout(bool doneButton, bool inputPanelUp) {
    const HostSettings& settings = GetHostSettings();
    ScreenLayout layout;
    layout.width = settings.screenWidth;
    layout.height = settings.screenHeight;
    layout.topBar = RECT{0, 0, layout.width, TopBarHeight};
    if (doneButton) {
        layout.okButton = RECT{layout.width - OkButtonWidth, 0, layout.width, TopBarHeight};
    }
    layout.workArea = RECT{0, TopBarHeight, layout.width, layout.height};
    if (inputPanelUp) {
        layout.inputPanel = RECT{0, layout.height - InputPanelHeight, layout.width, layout.height};
    }
    return layout;
}

RECT WorkArea() {
    return ComputeLayout(false, false).workArea;
}

std::vector<RECT> TrayIconRects(const ScreenLayout& layout, size_t count) {
    std::vector<RECT> rects;
    // The button's width is left free even when the layout has no button. At width 240 the first
    // icon spans x 188 to 204 and the second 168 to 184.
    int right = layout.width - OkButtonWidth - TrayIconSpacing;
    int top = (TopBarHeight - TrayIconSize) / 2;
    for (size_t index = 0; index < count; ++index) {
        rects.push_back(RECT{right - TrayIconSize, top, right, top + TrayIconSize});
        right -= TrayIconSize + TrayIconSpacing;
    }
    return rects;
}

} // namespace platform::user
