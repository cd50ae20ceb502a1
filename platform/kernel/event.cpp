// Events: manual- or auto-reset signals.
#include <atomic>
#include <memory>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/entry_guard.h"
#include "kernel/injected_failure.h"
#include "kernel/waitable.h"

namespace platform::kernel {
namespace {

class Event final : public Waitable {
public:
    Event(bool manualReset, bool initialState)
        : manualReset_(manualReset), signalled_(initialState) {}

    bool IsSignalledFor(DWORD) const override { return signalled_.load(); }
    bool SignalledForNobody() const override { return !signalled_.load(); }

    void Acquire(DWORD) override {
        if (!manualReset_) {
            signalled_.store(false);
        }
    }

    void Set() {
        // Nobody waits on an event that is signalled (a wait takes the signal or returns at
        // once), so setting it again changes nothing and needs no lock: a driver that sets
        // its reader's events at every write, while the reader is busy, costs nothing more.
        if (signalled_.load()) {
            return;
        }
        SignalScope scope;
        signalled_.store(true);
        WakeWaiters(scope.Wakes());
    }

    void Reset() {
        std::lock_guard guard(DispatcherLock());
        signalled_.store(false);
    }

    // Releases the threads waiting right now (all of them, or one for auto-reset) and
    // leaves the event non-signalled whether or not anyone was waiting.
    void Pulse() {
        SignalScope scope;
        signalled_.store(true);
        WakeWaiters(scope.Wakes());
        signalled_.store(false);
    }

private:
    const bool manualReset_;
    // Changed only under the dispatcher lock; read without it by Set.
    std::atomic<bool> signalled_;
};

InjectedFailure& EventCreationFailure() {
    static InjectedFailure failure;
    return failure;
}

BOOL ModifyEvent(HANDLE handle, void (Event::*change)()) {
    // The shared reference keeps the event alive through the change even if another thread closes
    // the handle meanwhile.
    std::shared_ptr<Event> event = ReferenceHandleAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ((*event).*change)();
    return TRUE;
}

} // namespace
} // namespace platform::kernel

using platform::kernel::Event;

WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                      BOOL initialState, LPCWSTR name) try {
    // Named events would need to be shared across processes; nothing here uses them.
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Checked after the name, so a refused named event does not use up a count. Armed with 2, the
    // first creation passes and the second fails.
    if (platform::kernel::EventCreationFailure().ShouldFail()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE handle = platform::kernel::InsertHandle(
        std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
    // On failure InsertHandle has already set the last error, so only success writes it here.
    if (handle != nullptr) {
        SetLastError(ERROR_SUCCESS);
    }
    return handle;
} catch (...) {
    return platform::kernel::FailedCall<HANDLE>(nullptr);
}

WINBASEAPI BOOL WINAPI SetEvent(HANDLE event) try {
    return platform::kernel::ModifyEvent(event, &Event::Set);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI ResetEvent(HANDLE event) try {
    return platform::kernel::ModifyEvent(event, &Event::Reset);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI PulseEvent(HANDLE event) try {
    return platform::kernel::ModifyEvent(event, &Event::Pulse);
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI EventModify(HANDLE event, DWORD function) try {
    switch (function) {
    case EVENT_SET:
        return SetEvent(event);
    case EVENT_RESET:
        return ResetEvent(event);
    case EVENT_PULSE:
        return PulseEvent(event);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI void WINAPI HostFailEventCreation(DWORD nth) try {
    platform::kernel::EventCreationFailure().Arm(nth);
} catch (...) {
    platform::kernel::FailedCall();
}
