// The device screen in a window on the host desktop (SDL2), scaled up; the mouse is the
// stylus and the keyboard types into the device.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "display/screen_port.h"

namespace platform::display {

class SdlScreen {
public:
    // Opens the window on a thread of its own. Returns null, with `error` set, when SDL
    // cannot open the host's display.
    static std::unique_ptr<SdlScreen> Open(ScreenPort port, int scale, std::string& error);
    ~SdlScreen(); // closes the window and ends its threads
    SdlScreen(const SdlScreen&) = delete;
    SdlScreen& operator=(const SdlScreen&) = delete;

    // The window's size in host pixels as SDL reports it.
    int WindowWidth() const { return windowWidth_; }
    int WindowHeight() const { return windowHeight_; }
    // Times the window showed a new picture.
    uint64_t Presented() const { return presented_; }
    // The SDL window id, for events pushed by tests.
    uint32_t WindowId() const { return windowId_; }

private:
    SdlScreen(ScreenPort port, int scale);
    class EventLoop;

    ScreenPort port_;
    int scale_;
    std::atomic<int> windowWidth_{0};
    std::atomic<int> windowHeight_{0};
    std::atomic<uint32_t> windowId_{0};
    std::atomic<uint64_t> presented_{0};
    std::atomic<bool> stopping_{false};
    std::thread events_;
    std::thread watcher_;
};

} // namespace platform::display
