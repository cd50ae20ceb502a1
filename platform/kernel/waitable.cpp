#include "kernel/waitable.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>

#include <winbase.h>

#include "kernel/cpu_relax.h"

namespace platform::kernel {

// The link between one waiter and one of the objects it waits on.
struct WaitBlock {
    Waitable* object = nullptr;
    struct Waiter* waiter = nullptr;
    DWORD index = 0;
    WaitBlock* previous = nullptr;
    WaitBlock* next = nullptr;
};

// What a thread sleeps on while it waits: one per thread, shared so that a thread that
// wakes it may finish doing so even if the sleeper has already returned and ended.
class Parker {
public:
    // Wakes the sleeper. The lock is left before the notification, so the sleeper does
    // not wake into a lock that is still held.
    void Unpark() {
        {
            std::lock_guard guard(lock_);
            permit_ = true;
        }
        wakeUp_.notify_one();
    }

    // Sleeps until unparked or until the time is up; true when unparked. A permit left by
    // an earlier, already finished wait may end the sleep early: callers look again.
    bool Park(std::optional<std::chrono::steady_clock::time_point> deadline) {
        std::unique_lock guard(lock_);
        bool unparked = true;
        if (deadline) {
            unparked = wakeUp_.wait_until(guard, *deadline, [&] { return permit_; });
        } else {
            wakeUp_.wait(guard, [&] { return permit_; });
        }
        permit_ = false;
        return unparked;
    }

private:
    std::mutex lock_;
    std::condition_variable wakeUp_;
    bool permit_ = false;
};

const std::shared_ptr<Parker>& ThisThreadsParker() {
    thread_local const std::shared_ptr<Parker> parker = std::make_shared<Parker>();
    return parker;
}

PendingWakes::~PendingWakes() {
    for (size_t i = 0; i < count_; ++i) {
        first_[i]->Unpark();
    }
    for (const std::shared_ptr<Parker>& parker : more_) {
        parker->Unpark();
    }
}

void PendingWakes::Add(std::shared_ptr<Parker> parker) {
    if (count_ < InlineWakes) {
        first_[count_++] = std::move(parker);
    } else {
        more_.push_back(std::move(parker));
    }
}

// One waiting thread; lives on its stack for the length of its wait. It sleeps on its own
// parker rather than on the dispatcher lock, so that waking never contends with the
// signalling thread's next call into the dispatcher.
struct Waiter {
    DWORD threadId = 0;
    const std::shared_ptr<Parker>* parker = nullptr;
    size_t blockCount = 0;
    std::array<WaitBlock, MAXIMUM_WAIT_OBJECTS> blocks;
    bool linked = false;              // guarded by the dispatcher lock
    DWORD satisfiedBy = WaitTimedOut; // guarded by the dispatcher lock
    std::atomic<bool> satisfied{false};
};

class WaitLinks {
public:
    static void Link(Waiter& waiter) {
        for (size_t i = 0; i < waiter.blockCount; ++i) {
            WaitBlock& block = waiter.blocks[i];
            Waitable& object = *block.object;
            block.previous = object.lastWaiter_;
            block.next = nullptr;
            if (object.lastWaiter_ != nullptr) {
                object.lastWaiter_->next = &block;
            } else {
                object.firstWaiter_ = &block;
            }
            object.lastWaiter_ = &block;
        }
        waiter.linked = true;
    }

    static void Unlink(Waiter& waiter) {
        for (size_t i = 0; i < waiter.blockCount; ++i) {
            WaitBlock& block = waiter.blocks[i];
            Waitable& object = *block.object;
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
        waiter.linked = false;
    }
};

std::mutex& DispatcherLock() {
    // Never destroyed: threads may still wait while the process ends.
    static auto* lock = new std::mutex;
    return *lock;
}

namespace {

// Called with the dispatcher lock held. The waiter leaves every list it is in, so a
// satisfied waiter is never seen again by any object.
void Satisfy(Waiter& waiter, DWORD index, PendingWakes& wakes) {
    waiter.satisfiedBy = index;
    WaitLinks::Unlink(waiter);
    wakes.Add(*waiter.parker); // a copy: the waiter may be gone once `satisfied` is set
    waiter.satisfied.store(true, std::memory_order_release);
}

} // namespace

void Waitable::WakeWaiters(PendingWakes& wakes) {
    // Every waiter in the list is unsatisfied; satisfying one changes the list, so look
    // again from the front (oldest first) each time.
    while (firstWaiter_ != nullptr) {
        WaitBlock& block = *firstWaiter_;
        Waiter& waiter = *block.waiter;
        if (!IsSignalledFor(waiter.threadId)) {
            return;
        }
        Acquire(waiter.threadId);
        Satisfy(waiter, block.index, wakes);
    }
}

size_t Waitable::WaiterCount() {
    std::lock_guard guard(DispatcherLock());
    size_t count = 0;
    for (WaitBlock* block = firstWaiter_; block != nullptr; block = block->next) {
        ++count;
    }
    return count;
}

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

// Two threads that hand data to each other signal again within microseconds; looking for
// the signal that long is far cheaper than a sleep and a wake-up in the kernel.
constexpr auto SpinLimit = std::chrono::microseconds(20);
constexpr int SpinsBetweenClockReads = 64;
// A thread whose waits keep outlasting the spin waits for something slow (a line, a timer,
// a reader that is behind): it stops spinning after a few such waits, and tries once again
// every so many waits, in case it has become one half of a pair again.
constexpr unsigned VainSpinsBeforeSkipping = 4;
constexpr unsigned WaitsBetweenTries = 64;

struct SpinRecord {
    unsigned vainSpins = 0;
    unsigned skippedWaits = 0;
};

thread_local SpinRecord spinRecord;

bool SpinFor(const Waiter& waiter) {
    const auto giveUp = std::chrono::steady_clock::now() + SpinLimit;
    do {
        for (int spin = 0; spin < SpinsBetweenClockReads; ++spin) {
            if (waiter.satisfied.load(std::memory_order_acquire)) {
                return true;
            }
            CpuRelax();
        }
    } while (std::chrono::steady_clock::now() < giveUp);
    return false;
}

bool SatisfiedSoon(const Waiter& waiter) {
    SpinRecord& record = spinRecord;
    if (record.vainSpins >= VainSpinsBeforeSkipping && ++record.skippedWaits < WaitsBetweenTries) {
        return waiter.satisfied.load(std::memory_order_acquire);
    }
    record.skippedWaits = 0;
    if (SpinFor(waiter)) {
        record.vainSpins = 0;
        return true;
    }
    record.vainSpins = std::min(record.vainSpins + 1, VainSpinsBeforeSkipping);
    return false;
}

// Sleeps until satisfied or until the time is up; true when satisfied.
bool SleepUntilSatisfied(Waiter& waiter, DWORD milliseconds) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (milliseconds != INFINITE) {
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    }
    if (SatisfiedSoon(waiter)) {
        return true;
    }
    while (!waiter.satisfied.load(std::memory_order_acquire)) {
        if (!(*waiter.parker)->Park(deadline)) {
            return waiter.satisfied.load(std::memory_order_acquire);
        }
    }
    return true;
}

} // namespace

DWORD WaitForAny(std::span<Waitable* const> objects, DWORD milliseconds) {
    if (objects.size() > MAXIMUM_WAIT_OBJECTS) {
        return WaitTimedOut;
    }
    // A look that may not wait (a loop asking whether it is told to stop, at every turn)
    // finds an unset event without the lock every other wait and signal of the process
    // takes.
    if (milliseconds == 0 && std::all_of(objects.begin(), objects.end(), [](Waitable* object) {
            return object->SignalledForNobody();
        })) {
        return WaitTimedOut;
    }
    Waiter waiter;
    waiter.threadId = GetCurrentThreadId();
    waiter.parker = &ThisThreadsParker();
    {
        std::lock_guard lock(DispatcherLock());
        DWORD index = AcquireFirstSignalled(objects, waiter.threadId);
        if (index != WaitTimedOut || milliseconds == 0) {
            return index;
        }
        waiter.blockCount = objects.size();
        for (size_t i = 0; i < objects.size(); ++i) {
            waiter.blocks[i].object = objects[i];
            waiter.blocks[i].waiter = &waiter;
            waiter.blocks[i].index = static_cast<DWORD>(i);
        }
        WaitLinks::Link(waiter);
    }
    if (SleepUntilSatisfied(waiter, milliseconds)) {
        return waiter.satisfiedBy; // written before `satisfied` was set
    }
    // Timed out; a signal may still have come in between, and then it counts.
    std::lock_guard lock(DispatcherLock());
    if (waiter.linked) {
        WaitLinks::Unlink(waiter);
    }
    return waiter.satisfiedBy;
}

} // namespace platform::kernel
