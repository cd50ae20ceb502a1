// What a display back end needs of the window system: pictures of the screen, word of
// changes, and the way in for the stylus and the keyboard. The platform connects it to the
// window system; tests connect it to fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <windef.h>

#include "display/framebuffer.h"
#include "user/screen_model.h"

namespace platform::display {

struct ScreenPort {
    std::function<Framebuffer()> render;
    std::function<uint64_t()> generation;
    // Returns the new generation once it differs from `seen`, or after `timeoutMs`.
    std::function<uint64_t(uint64_t seen, int timeoutMs)> waitForChange;
    // Screen pixels; these may block until the receiving thread has handled the input.
    std::function<void(user::StylusAction action, int x, int y)> stylus;
    std::function<void(UINT virtualKey)> key;
    std::function<void(const std::u16string& text)> text;
    // The host window was closed.
    std::function<void()> closeRequested;
};

} // namespace platform::display
