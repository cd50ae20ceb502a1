/*
 * Searches a screen snapshot; the pointers returned point into that snapshot and are valid only as
 * long as it is.
 */
#include "automation/screen_lookup.h"

#include "kernel/utf.h"

namespace platform::automation {

const user::WindowView* FindTargetWindow(const user::ScreenView& view, const std::string& title) {
    std::u16string wanted = Utf8ToUtf16(title);
    for (auto window = view.windows.rbegin(); window != view.windows.rend(); ++window) {
        // An empty text would be found in every title, so that case compares handles instead.
        bool matches = wanted.empty() ? window->handle == view.foreground
                                      : window->title.find(wanted) != std::u16string::npos;
        if (matches) {
            return &*window;
        }
    }
    return nullptr;
}

const user::ControlView* FindControl(const user::WindowView& window, int id) {
    for (const user::ControlView& control : window.controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

POINT CentreOf(const RECT& rect) {
    // Adding half the width avoids summing two large coordinates; 10 to 15 gives 10 + 5 / 2 = 12.
    return POINT{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
}

} // namespace platform::automation
