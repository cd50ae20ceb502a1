// Objects a thread can wait on (events, threads, mutexes) and the dispatcher that wakes
// their waiters.
//
// One process-wide dispatcher lock guards the signal state of every waitable object and
// every wait in progress; each waiting thread sleeps on a condition variable of its own, so
// a signal wakes only the waiters of the object that was signalled.
#pragma once

#include <mutex>
#include <span>

#include "kernel/object.h"

namespace platform::kernel {

struct WaitBlock;

std::mutex& DispatcherLock();

class Waitable : public Object {
public:
    // Both are called with the dispatcher lock held. `threadId` is the waiting thread.
    virtual bool IsSignalledFor(DWORD threadId) const = 0;
    // A wait of `threadId` was satisfied by this object: take what the wait consumes (the
    // signal of an auto-reset event, the ownership of a mutex).
    virtual void Acquire(DWORD threadId) = 0;

    // Threads waiting on this object right now and not yet satisfied. Takes the lock.
    size_t WaiterCount();

protected:
    // Satisfies waiters, oldest first, for as long as the object stays signalled for them.
    // Call with the dispatcher lock held after the object became signalled.
    void WakeWaiters();

private:
    friend class WaitRegistration;
    WaitBlock* firstWaiter_ = nullptr;
    WaitBlock* lastWaiter_ = nullptr;
};

// Result of WaitForAny: the index of the object that satisfied the wait, or nothing.
constexpr DWORD WaitTimedOut = 0xFFFFFFFFu;

// Waits until one of `objects` is signalled for the calling thread, or `milliseconds` pass
// (INFINITE: without limit). The lowest signalled index wins and only that object is
// acquired. The caller keeps the objects alive for the length of the call.
DWORD WaitForAny(std::span<Waitable* const> objects, DWORD milliseconds);

} // namespace platform::kernel
