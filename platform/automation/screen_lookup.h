// Finding the window and control a command names, in a snapshot of the screen.
#pragma once

#include <string>

#include "user/screen_model.h"

namespace platform::automation {

// The visible window whose title contains `title` (top first), or the foreground window when
// `title` is empty; null when there is none.
const user::WindowView* FindTargetWindow(const user::ScreenView& view, const std::string& title);

const user::ControlView* FindControl(const user::WindowView& window, int id);

POINT CentreOf(const RECT& rect);

} // namespace platform::automation
