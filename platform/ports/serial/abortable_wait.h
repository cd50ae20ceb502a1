// Blocked serial calls that another thread can end: each blocked call owns an eventfd that
// it polls beside whatever it waits for, and an abort makes the eventfds of its kind
// readable. A call that starts after an abort is not affected by it.
#pragma once

#include <mutex>
#include <vector>

namespace platform::ports {

enum class WaitKind : unsigned {
    Read = 1,
    Write = 2,
    Mask = 4,
};

constexpr unsigned AllWaitKinds = 7;

class AbortableWaits;

class Waiter {
public:
    Waiter(AbortableWaits& waits, WaitKind kind);
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // False when no eventfd could be made; the call then fails instead of waiting.
    bool Usable() const { return fd_ >= 0; }
    // Poll it for POLLIN: it becomes readable when the call is aborted.
    int Fd() const { return fd_; }
    bool Aborted() const;

private:
    friend class AbortableWaits;
    void Abort();

    AbortableWaits& waits_;
    WaitKind kind_;
    int fd_ = -1;
};

class AbortableWaits {
public:
    // Ends every registered waiter whose kind is among `kinds` (a mask of WaitKind bits).
    void Abort(unsigned kinds);

private:
    friend class Waiter;
    void Add(Waiter* waiter);
    void Remove(Waiter* waiter);

    std::mutex lock_;
    std::vector<Waiter*> waiters_;
};

} // namespace platform::ports
