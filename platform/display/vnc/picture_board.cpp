#include "display/vnc/picture_board.h"

#include <unistd.h>

namespace platform::display {

namespace {

// Long enough to cost nothing while idle, short enough to notice a stop promptly.
constexpr int ChangeWaitMs = 250;

} // namespace

void WakeEventFd(int eventFd) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(eventFd, &one, sizeof one);
}

void DrainEventFd(int eventFd) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(eventFd, &count, sizeof count);
}

PictureBoard::PictureBoard(const ScreenPort& port) : port_(port) {
    follower_ = std::thread([this] { Follow(); });
}

PictureBoard::~PictureBoard() {
    stopping_ = true;
    follower_.join();
}

PictureBoard::Picture PictureBoard::Draw() {
    // The generation first: a change while drawing makes the next look draw again.
    drawnGeneration_ = port_.generation();
    latest_.frame = std::make_shared<const Framebuffer>(port_.render());
    ++latest_.number;
    return latest_;
}

PictureBoard::Picture PictureBoard::Latest(bool fresh) {
    std::lock_guard lock(mutex_);
    if (fresh || latest_.frame == nullptr || port_.generation() != drawnGeneration_) {
        return Draw();
    }
    return latest_;
}

void PictureBoard::Watch(int wake) {
    std::lock_guard lock(mutex_);
    watchers_.insert(wake);
}

void PictureBoard::Unwatch(int wake) {
    std::lock_guard lock(mutex_);
    watchers_.erase(wake);
}

void PictureBoard::Follow() {
    uint64_t seen = port_.generation();
    while (!stopping_) {
        const uint64_t now = port_.waitForChange(seen, ChangeWaitMs);
        if (now == seen) {
            continue;
        }
        seen = now;
        std::lock_guard lock(mutex_);
        if (watchers_.empty()) {
            continue; // drawn when a viewer next asks
        }
        if (port_.generation() != drawnGeneration_) {
            Draw();
        }
        for (const int wake : watchers_) {
            WakeEventFd(wake);
        }
    }
}

} // namespace platform::display
