#include "publish/event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform::publish {

EventFd::EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventFd::~EventFd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void EventFd::Signal() {
    uint64_t one = 1;
    // Nobody reads it, so the counter only ever holds a few signals.
    [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
}

} // namespace platform::publish
