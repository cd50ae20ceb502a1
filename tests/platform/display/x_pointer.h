// Real pointer input on an X server through its XTEST extension (libXtst, loaded when
// there), for tests that click into a window as a person would.
#pragma once

#include <string>

#include <windef.h>

namespace display_test {

class XPointer {
public:
    explicit XPointer(const std::string& display);
    ~XPointer();
    XPointer(const XPointer&) = delete;
    XPointer& operator=(const XPointer&) = delete;

    // Empty when the server and the extension are usable, else why not.
    const std::string& Failure() const { return failure_; }

    // The on-screen rectangle of the top-level window named `title`; false when none is
    // mapped yet (a click before then lands on the root window).
    bool FindWindow(const std::string& title, RECT& rect);
    // Moves the pointer to the screen point and presses and releases the left button.
    void Click(int x, int y);

private:
    void* display_ = nullptr;
    void* library_ = nullptr;
    std::string failure_;
};

} // namespace display_test
