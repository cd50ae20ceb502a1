#include "ports/serial/abortable_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace platform::ports {

Waiter::Waiter(AbortableWaits& waits, WaitKind kind)
    : waits_(waits), kind_(kind), fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ >= 0) {
        waits_.Add(this);
    }
}

Waiter::~Waiter() {
    if (fd_ >= 0) {
        waits_.Remove(this);
        close(fd_);
    }
}

bool Waiter::Aborted() const {
    pollfd entry{fd_, POLLIN, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

void Waiter::Abort() {
    uint64_t one = 1;
    // The counter cannot overflow from a handful of aborts; a failed write leaves the
    // eventfd readable already.
    [[maybe_unused]] ssize_t written = write(fd_, &one, sizeof one);
}

void AbortableWaits::Abort(unsigned kinds) {
    std::lock_guard guard(lock_);
    for (Waiter* waiter : waiters_) {
        if ((static_cast<unsigned>(waiter->kind_) & kinds) != 0) {
            waiter->Abort();
        }
    }
}

void AbortableWaits::Add(Waiter* waiter) {
    std::lock_guard guard(lock_);
    waiters_.push_back(waiter);
}

void AbortableWaits::Remove(Waiter* waiter) {
    std::lock_guard guard(lock_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

} // namespace platform::ports
