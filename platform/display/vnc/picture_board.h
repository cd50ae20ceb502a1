// The screen's latest picture, shared by every viewer: drawn once per change of the window
// system (only while someone watches), then each viewer's thread takes it when it can.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "display/framebuffer.h"
#include "display/screen_port.h"

namespace platform::display {

class PictureBoard {
public:
    struct Picture {
        uint64_t number = 0; // grows with every new picture
        std::shared_ptr<const Framebuffer> frame;
    };

    // Watches the window system on a thread of its own.
    explicit PictureBoard(const ScreenPort& port);
    ~PictureBoard();
    PictureBoard(const PictureBoard&) = delete;
    PictureBoard& operator=(const PictureBoard&) = delete;

    // The latest picture; drawn now when it is not the screen of now, or `fresh` asks for a
    // new one (a viewer's first, so it shows today's date too).
    Picture Latest(bool fresh = false);

    // `wake` (an eventfd) is written to whenever a new picture is there.
    void Watch(int wake);
    void Unwatch(int wake);

private:
    void Follow();
    Picture Draw();

    const ScreenPort& port_;
    std::mutex mutex_;
    Picture latest_;
    uint64_t drawnGeneration_ = 0;
    std::set<int> watchers_;
    std::atomic<bool> stopping_{false};
    std::thread follower_;
};

// Writes 1 to an eventfd; a full counter is as good a wake-up.
void WakeEventFd(int eventFd);
// Reads an eventfd's count away.
void DrainEventFd(int eventFd);

} // namespace platform::display
