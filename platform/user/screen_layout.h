// The fixed parts of the device screen: the top bar with the title, the notification icons
// and the "ok" button, the work area below it and the input panel at the bottom.
#pragma once

#include <vector>

#include "user/screen_model.h"

namespace platform::user {

constexpr int TopBarHeight = 26;
constexpr int OkButtonWidth = 32;
constexpr int TrayIconSize = 16;
constexpr int TrayIconSpacing = 4;
constexpr int InputPanelHeight = 80;

ScreenLayout ComputeLayout(bool doneButton, bool inputPanelUp);
RECT WorkArea();
// Where the icons sit in the top bar, left of the "ok" button, first icon rightmost.
std::vector<RECT> TrayIconRects(const ScreenLayout& layout, size_t count);

} // namespace platform::user
