/*
 * Lets one thread end the blocked calls of others. A Waiter enters itself in the shared
 * AbortableWaits when made and leaves it when destroyed, so the AbortableWaits must outlive it.
 * Aborts are also counted per kind, so a LazyWaiter can put off making its Waiter and still notice
 * an abort that came in between.
 */
#include "ports/serial/abortable_wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>

namespace platform::ports {
namespace {

// Maps the single bit of a kind to its slot in `aborts_`: Read 1 to 0, Write 2 to 1, Mask 4 to 2.
size_t KindIndex(WaitKind kind) {
    return static_cast<size_t>(std::countr_zero(static_cast<unsigned>(kind)));
}

} // namespace

Waiter::Waiter(AbortableWaits& waits, WaitKind kind)
    : waits_(waits), kind_(kind), fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (fd_ >= 0) {
        waits_.Add(this);
    }
}

Waiter::~Waiter() {
    if (fd_ >= 0) {
        // Off the list before the descriptor closes: Abort writes under the same lock, so it
        // cannot reach a number that is closed or already reused.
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
    for (WaitKind kind : {WaitKind::Read, WaitKind::Write, WaitKind::Mask}) {
        if ((static_cast<unsigned>(kind) & kinds) != 0) {
            ++aborts_[KindIndex(kind)];
        }
    }
    for (Waiter* waiter : waiters_) {
        if ((static_cast<unsigned>(waiter->kind_) & kinds) != 0) {
            waiter->Abort();
        }
    }
}

void AbortableWaits::Close() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    // Called once the lock is released, since Abort takes the same non-recursive mutex. A waiter
    // added in between sees `closed_` and is ended by Add.
    Abort(AllWaitKinds);
}

bool AbortableWaits::Closed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

unsigned AbortableWaits::Aborts(WaitKind kind) const {
    std::lock_guard guard(lock_);
    return aborts_[KindIndex(kind)];
}

void AbortableWaits::Add(Waiter* waiter) {
    std::lock_guard guard(lock_);
    waiters_.push_back(waiter);
    if (closed_) {
        waiter->Abort();
    }
}

void AbortableWaits::Remove(Waiter* waiter) {
    std::lock_guard guard(lock_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), waiter), waiters_.end());
}

LazyWaiter::LazyWaiter(AbortableWaits& waits, WaitKind kind)
    : waits_(waits), kind_(kind), abortsAtStart_(waits.Aborts(kind)) {}

const Waiter* LazyWaiter::Get(DWORD& error) {
    if (waiter_) {
        // Checked when it was made; what came since makes its eventfd readable.
        return &*waiter_;
    }
    waiter_.emplace(waits_, kind_);
    if (!waiter_->Usable()) {
        error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    // Registered before these checks: an abort from now on makes the eventfd readable, one
    // before shows in the count.
    if (waits_.Closed()) {
        // Tested ahead of the count because Close raises the counts too; the other order could
        // report a close as ERROR_OPERATION_ABORTED.
        error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (waits_.Aborts(kind_) != abortsAtStart_) {
        error = ERROR_OPERATION_ABORTED;
        return nullptr;
    }
    return &*waiter_;
}

} // namespace platform::ports
