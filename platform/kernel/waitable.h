// Objects a thread can wait on (events, threads, mutexes) and the dispatcher that wakes
// their waiters.
//
// One process-wide dispatcher lock guards the signal state of every waitable object and
// every wait in progress; each waiting thread sleeps on a parker of its own, so a signal
// wakes only the waiters of the object that was signalled, and wakes them after the lock
// is released, so that they never run straight into the lock their waker still holds.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "kernel/object.h"

namespace platform::kernel {

struct WaitBlock;
class WaitLinks;
class Parker;

std::mutex& DispatcherLock();

// The sleepers that a change of signal state satisfied, woken when this goes away.
class PendingWakes {
public:
    PendingWakes() = default;
    ~PendingWakes();
    PendingWakes(const PendingWakes&) = delete;
    PendingWakes& operator=(const PendingWakes&) = delete;

    void Add(std::shared_ptr<Parker> parker);

private:
    static constexpr size_t InlineWakes = 4; // a signal rarely satisfies more
    std::array<std::shared_ptr<Parker>, InlineWakes> first_;
    size_t count_ = 0;
    std::vector<std::shared_ptr<Parker>> more_;
};

// Holds the dispatcher lock for a change of signal state; the waiters the change satisfied
// are woken as the scope ends, after the lock has been released.
class SignalScope {
public:
    SignalScope() : lock_(DispatcherLock()) {}

    PendingWakes& Wakes() { return wakes_; }

private:
    PendingWakes wakes_; // destroyed after lock_, so the wakes come once the lock is free
    std::unique_lock<std::mutex> lock_;
};

class Waitable : public Object {
public:
    // Both are called with the dispatcher lock held. `threadId` is the waiting thread.
    virtual bool IsSignalledFor(DWORD threadId) const = 0;
    // A wait of `threadId` was satisfied by this object: take what the wait consumes (the
    // signal of an auto-reset event, the ownership of a mutex).
    virtual void Acquire(DWORD threadId) = 0;
    // Without the lock: true only when the object is signalled for no thread at this
    // moment, so that a wait that may not wait can time out without taking the lock.
    virtual bool SignalledForNobody() const { return false; }

    // Threads waiting on this object right now and not yet satisfied. Takes the lock.
    size_t WaiterCount();

protected:
    // Satisfies waiters, oldest first, for as long as the object stays signalled for them.
    // Call inside a SignalScope after the object became signalled.
    void WakeWaiters(PendingWakes& wakes);

private:
    friend class WaitLinks;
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
