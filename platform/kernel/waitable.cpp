#include "kernel/waitable.h"

#include <array>
#include <chrono>
#include <condition_variable>

#include <winbase.h>

namespace platform::kernel {

// One sleeping thread. Lives on that thread's stack for the length of its wait.
struct Waiter {
    std::condition_variable wakeUp;
    DWORD threadId = 0;
    DWORD satisfiedBy = WaitTimedOut;
};

// The link between one waiter and one of the objects it waits on.
struct WaitBlock {
    Waiter* waiter = nullptr;
    DWORD index = 0;
    WaitBlock* previous = nullptr;
    WaitBlock* next = nullptr;
};

std::mutex& DispatcherLock() {
    // Never destroyed: threads may still wait while the process ends.
    static auto* lock = new std::mutex;
    return *lock;
}

void Waitable::WakeWaiters() {
    for (WaitBlock* block = firstWaiter_; block != nullptr; block = block->next) {
        Waiter& waiter = *block->waiter;
        if (waiter.satisfiedBy != WaitTimedOut) {
            continue;
        }
        if (!IsSignalledFor(waiter.threadId)) {
            return;
        }
        Acquire(waiter.threadId);
        waiter.satisfiedBy = block->index;
        // Notified under the lock: once the lock is free the waiter may return and its
        // condition variable is gone.
        waiter.wakeUp.notify_one();
    }
}

size_t Waitable::WaiterCount() {
    std::lock_guard guard(DispatcherLock());
    size_t count = 0;
    for (WaitBlock* block = firstWaiter_; block != nullptr; block = block->next) {
        if (block->waiter->satisfiedBy == WaitTimedOut) {
            ++count;
        }
    }
    return count;
}

// Links a waiter into the waiter lists of its objects and unlinks it again on scope exit.
class WaitRegistration {
public:
    WaitRegistration(std::span<Waitable* const> objects, Waiter& waiter) : objects_(objects) {
        for (size_t i = 0; i < objects.size(); ++i) {
            WaitBlock& block = blocks_[i];
            block.waiter = &waiter;
            block.index = static_cast<DWORD>(i);
            Link(*objects[i], block);
        }
    }

    ~WaitRegistration() {
        for (size_t i = 0; i < objects_.size(); ++i) {
            Unlink(*objects_[i], blocks_[i]);
        }
    }

    WaitRegistration(const WaitRegistration&) = delete;
    WaitRegistration& operator=(const WaitRegistration&) = delete;

private:
    static void Link(Waitable& object, WaitBlock& block) {
        block.previous = object.lastWaiter_;
        block.next = nullptr;
        if (object.lastWaiter_ != nullptr) {
            object.lastWaiter_->next = &block;
        } else {
            object.firstWaiter_ = &block;
        }
        object.lastWaiter_ = &block;
    }

    static void Unlink(Waitable& object, WaitBlock& block) {
        if (block.previous != nullptr) {
            block.previous->next = block.next;
        } else {
            object.firstWaiter_ = block.next;
        }
        if (block.next != nullptr) {
            block.next->previous = block.previous;
        } else {
            object.lastWaiter_ = block.previous;
        }
    }

    std::span<Waitable* const> objects_;
    std::array<WaitBlock, MAXIMUM_WAIT_OBJECTS> blocks_;
};

namespace {

DWORD AcquireFirstSignalled(std::span<Waitable* const> objects, DWORD threadId) {
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalledFor(threadId)) {
            objects[i]->Acquire(threadId);
            return static_cast<DWORD>(i);
        }
    }
    return WaitTimedOut;
}

void Sleep(Waiter& waiter, std::unique_lock<std::mutex>& lock, DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        waiter.wakeUp.wait(lock, [&] { return waiter.satisfiedBy != WaitTimedOut; });
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    waiter.wakeUp.wait_until(lock, deadline, [&] { return waiter.satisfiedBy != WaitTimedOut; });
}

} // namespace

DWORD WaitForAny(std::span<Waitable* const> objects, DWORD milliseconds) {
    if (objects.size() > MAXIMUM_WAIT_OBJECTS) {
        return WaitTimedOut;
    }
    DWORD threadId = GetCurrentThreadId();
    std::unique_lock lock(DispatcherLock());
    DWORD index = AcquireFirstSignalled(objects, threadId);
    if (index != WaitTimedOut || milliseconds == 0) {
        return index;
    }
    Waiter waiter;
    waiter.threadId = threadId;
    WaitRegistration registration(objects, waiter);
    Sleep(waiter, lock, milliseconds);
    return waiter.satisfiedBy;
}

} // namespace platform::kernel
