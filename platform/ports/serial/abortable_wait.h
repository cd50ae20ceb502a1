// Blocked serial calls that another thread can end: each blocked call owns an eventfd that
// it polls beside whatever it waits for, and an abort makes the eventfds of its kind
// readable. A call that starts after an abort is not affected by it.
#pragma once

#include <windows.h>

#include <array>
#include <mutex>
#include <optional>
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
    // Ends every waiter; a waiter registered later is ended at once.
    void Close();
    bool Closed() const;
    // Counts the aborts of `kind` so far: a call that registers its waiter late compares it
    // with the count it saw when it began.
    unsigned Aborts(WaitKind kind) const;

private:
    friend class Waiter;
    void Add(Waiter* waiter);
    void Remove(Waiter* waiter);

    mutable std::mutex lock_; // guards everything below
    std::vector<Waiter*> waiters_;
    std::array<unsigned, 3> aborts_{};
    bool closed_ = false;
};

// The waiter of a call that usually needs none, made when the call first has to wait: a
// read that finds its bytes, or a write that finds room, costs no eventfd. A close or an
// abort of its kind that came after the call began still ends it.
class LazyWaiter {
public:
    LazyWaiter(AbortableWaits& waits, WaitKind kind);

    // The waiter, made and registered at the first call; null with `error` set when the call
    // must end instead of waiting: closed (ERROR_INVALID_HANDLE), aborted since it began
    // (ERROR_OPERATION_ABORTED), or out of eventfds (ERROR_NO_SYSTEM_RESOURCES).
    const Waiter* Get(DWORD& error);

private:
    AbortableWaits& waits_;
    const WaitKind kind_;
    const unsigned abortsAtStart_;
    std::optional<Waiter> waiter_;
};

} // namespace platform::ports
