// The window back end on a private X server, against a fake window system.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL.h>
#include <winuser.h>

#include "display/sdl/sdl_screen.h"
#include "support/eventually.h"
#include "xvfb_server.h"

// SDL and the D-Bus library it loads keep a few blocks for the process's life (thread
// error buffers, the session bus connection); they are theirs, not leaks of the screen.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its exact unmangled name, hence the C linkage. Each line of
    // the string drops leaks whose allocation stack matches that library, so leaks elsewhere still
    // fail the run.
    return "leak:libSDL2-2.0.so\nleak:libdbus-1.so\n";
}

namespace display_test {
namespace {

using platform::display::Framebuffer;
using platform::display::ScreenPort;
using platform::display::SdlScreen;
using platform::user::StylusAction;

using testing_support::Eventually;

struct StylusEvent {
    StylusAction action;
    int x;
    int y;
};

// A window system that records what reaches it.
class FakeWindowSystem {
public:
    // The callbacks capture `this`, so the fake must outlive any screen opened with the port. The
    // mutex guards what a test may read while a callback writes it; the counters are atomic
    // instead.
    ScreenPort Port() {
        ScreenPort port;
        port.render = [this] {
            renders_++;
            std::lock_guard lock(mutex_);
            // The size is read under the lock, so a picture never mixes the width of one turn with
            // the height of another.
            return Framebuffer(width_, height_);
        };
        port.generation = [this] { return generation_.load(); };
        port.waitForChange = [this](uint64_t seen, int timeoutMs) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // Polls every 5 ms until the generation differs from `seen` or the time runs out.
            // After a timeout the returned value still equals `seen`, which is how the caller can
            // tell that nothing changed.
            while (generation_ == seen && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return generation_.load();
        };
        port.stylus = [this](StylusAction action, int x, int y) {
            std::lock_guard lock(mutex_);
            stylus_.push_back({action, x, y});
        };
        port.key = [this](UINT key) {
            std::lock_guard lock(mutex_);
            keys_.push_back(key);
        };
        port.text = [this](const std::u16string& text) {
            std::lock_guard lock(mutex_);
            text_ += text;
        };
        port.closeRequested = [this] { closeRequests_++; };
        return port;
    }

    // The size is stored before the generation goes up. In the other order, a waiter could wake,
    // render the old size and take the new generation as already drawn.
    void Turn(int width, int height) {
        {
            std::lock_guard lock(mutex_);
            width_ = width;
            height_ = height;
        }
        generation_++;
    }

    // Returns a copy made under the lock, so a test can look through it while further events
    // arrive.
    std::vector<StylusEvent> Stylus() {
        std::lock_guard lock(mutex_);
        return stylus_;
    }
    std::vector<UINT> Keys() {
        std::lock_guard lock(mutex_);
        return keys_;
    }
    std::u16string Text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    int CloseRequests() const { return closeRequests_; }

private:
    std::mutex mutex_;
    int width_ = 240;
    int height_ = 320;
    std::atomic<uint64_t> generation_{1};
    std::atomic<int> renders_{0};
    std::atomic<int> closeRequests_{0};
    std::vector<StylusEvent> stylus_;
    std::vector<UINT> keys_;
    std::u16string text_;
};

class SdlScreenOnXvfb : public testing::Test {
protected:
    void SetUp() override {
        if (!server_.Running()) {
            // Skipping returns from SetUp with `screen_` still null; googletest then leaves out
            // the test body, which would use it.
            GTEST_SKIP() << server_.Failure();
        }
        // The environment must be in place before Open, since SDL picks its video driver and X
        // display from it when video starts.
        setenv("DISPLAY", server_.Display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        std::string error;
        screen_ = SdlScreen::Open(system_.Port(), 2, error);
        ASSERT_NE(screen_, nullptr) << error;
    }

    // Coordinates are window pixels, twice the device's at the scale of 2 used here. The event
    // only joins SDL's queue, so callers must wait for its effect. SDL_PushEvent returns 1 when
    // queued, 0 when filtered out and a negative value on error.
    void PushMouseButton(Uint32 type, int hostX, int hostY) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = screen_->WindowId();
        event.button.button = SDL_BUTTON_LEFT;
        event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = hostX;
        event.button.y = hostY;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // Members are destroyed in reverse order: the screen goes first, while the window system its
    // callbacks use and the X server still exist.
    XvfbServer server_;
    FakeWindowSystem system_;
    std::unique_ptr<SdlScreen> screen_;
};

TEST_F(SdlScreenOnXvfb, OpensAWindowTwiceTheScreenSize) {
    EXPECT_TRUE(Eventually([&] { return screen_->WindowWidth() == 480; }));
    EXPECT_EQ(screen_->WindowHeight(), 640);
}

TEST_F(SdlScreenOnXvfb, ClickReachesTheStylusAtScreenPixels) {
    // Window pixel (281, 341) is the second of the two that cover device pixel (140, 170) in each
    // direction, so halving has to round down.
    PushMouseButton(SDL_MOUSEBUTTONDOWN, 2 * 140 + 1, 2 * 170 + 1);
    PushMouseButton(SDL_MOUSEBUTTONUP, 2 * 140 + 1, 2 * 170 + 1);
    ASSERT_TRUE(Eventually([&] { return system_.Stylus().size() == 2; }));
    const auto events = system_.Stylus();
    EXPECT_EQ(events[0].action, StylusAction::Down);
    EXPECT_EQ(events[1].action, StylusAction::Up);
    for (const StylusEvent& event : events) {
        EXPECT_EQ(event.x, 140);
        EXPECT_EQ(event.y, 170);
    }
}

TEST_F(SdlScreenOnXvfb, ReleaseOutsideTheWindowEndsTheStrokeAtTheScreenEdge) {
    // The press at (400, 600) is device pixel (200, 300). The release at (530, -30) is right of
    // the 480-pixel window and above it, so it must be held to the last column, 239, and the first
    // row, 0.
    PushMouseButton(SDL_MOUSEBUTTONDOWN, 2 * 200, 2 * 300);
    PushMouseButton(SDL_MOUSEBUTTONUP, 2 * 240 + 50, -30);
    ASSERT_TRUE(Eventually([&] { return system_.Stylus().size() == 2; }));
    const StylusEvent up = system_.Stylus()[1];
    EXPECT_EQ(up.action, StylusAction::Up);
    EXPECT_EQ(up.x, 239);
    EXPECT_EQ(up.y, 0);
}

TEST_F(SdlScreenOnXvfb, KeyboardTypesIntoTheDevice) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = screen_->WindowId();
    // The bytes C3 A9 are UTF-8 for U+00E9, so this also checks the conversion to the UTF-16 text
    // the port takes.
    SDL_strlcpy(text.text.text, "com\xC3\xA9", sizeof(text.text.text));
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    SDL_Event enter{};
    enter.type = SDL_KEYDOWN;
    enter.key.windowID = screen_->WindowId();
    enter.key.keysym.sym = SDLK_RETURN;
    ASSERT_EQ(SDL_PushEvent(&enter), 1);
    // Waiting for the key is enough for both checks: the text was queued first, so it should have
    // arrived by then.
    ASSERT_TRUE(Eventually([&] { return !system_.Keys().empty(); }));
    EXPECT_EQ(system_.Text(), u"com\u00E9");
    EXPECT_EQ(system_.Keys(), std::vector<UINT>{VK_RETURN});
}

TEST_F(SdlScreenOnXvfb, RedrawsAndResizesWhenTheScreenTurns) {
    // Taken before the turn, so that a picture presented because of it counts as new.
    const uint64_t before = screen_->Presented();
    system_.Turn(320, 240);
    ASSERT_TRUE(Eventually([&] { return screen_->Presented() > before; }));
    EXPECT_TRUE(Eventually([&] { return screen_->WindowWidth() == 640; }));
    EXPECT_EQ(screen_->WindowHeight(), 480);
}

TEST_F(SdlScreenOnXvfb, ClosingTheWindowAsksTheDeviceToClose) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = screen_->WindowId();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    EXPECT_TRUE(Eventually([&] { return system_.CloseRequests() == 1; }));
}

// Without the fixture this needs no Xvfb, so it runs even where the other tests are skipped.
TEST(SdlScreen, ReportsADisplayThatCannotBeOpened) {
    setenv("DISPLAY", ":4093", 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    FakeWindowSystem system;
    std::string error;
    EXPECT_EQ(SdlScreen::Open(system.Port(), 2, error), nullptr);
    EXPECT_FALSE(error.empty());
}

// With no window system to answer, SDL fell back on its in-memory driver: the program had a
// window nobody could see and said nothing (a stale DISPLAY, or FORKLINE_DISPLAY=sdl over
// SSH). Now the window fails, naming what the environment gave.
TEST(SdlScreen, NoWindowSystemIsSaidNeverAWindowInMemory) {
    struct Case {
        const char* display; // nullptr: unset
        const char* said;
    };
    const Case cases[] = {
        {":4093", "(DISPLAY=:4093)"},
        {nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.said);
        if (test.display != nullptr) {
            setenv("DISPLAY", test.display, 1);
        } else {
            unsetenv("DISPLAY");
        }
        unsetenv("WAYLAND_DISPLAY");
        // With no driver named, SDL chooses among its own, which is the case where it could fall
        // back; the test above forces x11 instead.
        unsetenv("SDL_VIDEODRIVER");
        FakeWindowSystem system;
        std::string error;
        EXPECT_EQ(SdlScreen::Open(system.Port(), 2, error), nullptr);
        EXPECT_NE(error.find("cannot open the host display"), std::string::npos) << error;
        // The message must also carry the detail for this case: the display that was tried, or
        // that neither variable was set.
        EXPECT_NE(error.find(test.said), std::string::npos) << error;
    }
}

} // namespace
} // namespace display_test
