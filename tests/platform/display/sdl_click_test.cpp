// The screen window on a private X server, in front of the real window system: a click in
// the window reaches the control drawn under it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <SDL.h>
#include <host/display.h>
#include <windows.h>

#include "display/sdl_test_hook.h"
#include "running_dialog.h"
#include "x_pointer.h"
#include "xvfb_server.h"

// SDL and the D-Bus library it loads keep a few blocks for the process's life.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2-2.0.so\nleak:libdbus-1.so\n";
}

namespace display_test {
namespace {

void PushClick(uint32_t windowId, int x, int y) {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = windowId;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
    }
}

// The device's screen window on a private X server; skips when Xvfb cannot run.
class ScreenWindowOnXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (!server_.Running()) {
            GTEST_SKIP() << server_.Failure();
        }
        setenv("DISPLAY", server_.Display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // Read by the platform on first use; each test runs in a process of its own.
        setenv("FORKLINE_DISPLAY", "sdl", 1);
        unsetenv("FORKLINE_SCALE");
        ASSERT_TRUE(HostStartDisplay());
        ASSERT_STREQ(HostDisplayBackend(), "sdl");
    }
    void TearDown() override { HostStopDisplay(); }

    XvfbServer server_;
};

// Hidden or shown, the dialog ends: a program that lives on as a notification icon must
// still go when its screen is closed.
TEST_F(ScreenWindowOnXvfb, ClosingTheWindowClosesTheProgramsWindowsShownOrHidden) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        RunningDialog dialog(MainDialogTemplate(true));
        ASSERT_TRUE(dialog.Started());
        if (hidden) {
            ShowWindow(dialog.Dialog(), SW_HIDE);
        }
        const uint32_t windowId = HostSdlWindowIdForTests();
        ASSERT_NE(windowId, 0u);
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.windowID = windowId;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        ASSERT_EQ(SDL_PushEvent(&close), 1);
        EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog.Dialog()); }));
    }
}

TEST_F(ScreenWindowOnXvfb, ClickOnStartSplitterReachesButton1010) {
    {
        RunningDialog dialog(MainDialogTemplate(true));
        ASSERT_TRUE(dialog.Started());
        int width = 0;
        int height = 0;
        ASSERT_TRUE(HostDisplayWindow(&width, &height));
        const uint32_t windowId = HostSdlWindowIdForTests();
        EXPECT_EQ(width, 480);
        EXPECT_EQ(height, 640);

        const RECT start = dialog.ItemRect(1010);
        const int x = (start.left + start.right) / 2;
        const int y = (start.top + start.bottom) / 2;
        PushClick(windowId, 2 * x + 1, 2 * y + 1);
        EXPECT_TRUE(dialog.WaitForCommand(1010));
    }
    HostStopDisplay();
    EXPECT_STREQ(HostDisplayBackend(), "headless");
}

// The pointer of the X server itself, moved and pressed as a person's mouse would be.
TEST_F(ScreenWindowOnXvfb, RealPointerClickOnStartSplitterReachesButton1010) {
    XPointer pointer(server_.Display());
    if (!pointer.Failure().empty()) {
        GTEST_SKIP() << pointer.Failure();
    }
    RunningDialog dialog(MainDialogTemplate(true));
    ASSERT_TRUE(dialog.Started());
    RECT window{};
    ASSERT_TRUE(Eventually([&] { return pointer.FindWindow("Device screen", window); }));
    EXPECT_EQ(window.right - window.left, 480);
    EXPECT_EQ(window.bottom - window.top, 640);
    const RECT start = dialog.ItemRect(1010);
    pointer.Click(window.left + start.left + start.right, window.top + start.top + start.bottom);
    EXPECT_TRUE(dialog.WaitForCommand(1010));
}

TEST_F(ScreenWindowOnXvfb, KeyboardTypesIntoTheFocusedField) {
    RunningDialog dialog(MainDialogTemplate(true));
    ASSERT_TRUE(dialog.Started());
    const uint32_t windowId = HostSdlWindowIdForTests();
    ASSERT_NE(windowId, 0u);
    // The edit part of the input port's combo box, left of its arrow.
    const RECT input = dialog.ItemRect(1002);
    PushClick(windowId, 2 * (input.left + 10), 2 * ((input.top + input.bottom) / 2));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = windowId;
    SDL_strlcpy(text.text.text, "7", sizeof(text.text.text));
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    EXPECT_TRUE(Eventually([&] {
        WCHAR shown[32] = {};
        GetDlgItemTextW(dialog.Dialog(), 1002, shown, 32);
        return std::u16string(shown).find(u'7') != std::u16string::npos;
    }));
}

} // namespace
} // namespace display_test
