#include "hostio/event_fd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform::hostio {

EventFd::EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

EventFd::~EventFd() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void EventFd::Signal() {
    uint64_t one = 1;
    // The counter saturates long after any number of signals that matters.
    [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
}

void EventFd::Clear() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t taken = read(fd_, &count, sizeof count);
}

} // namespace platform::hostio
