// WaitForSingleObject and WaitForMultipleObjects over the dispatcher.
#include <array>
#include <memory>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/entry_guard.h"
#include "kernel/waitable.h"

namespace platform::kernel {
namespace {

// The objects of one wait, each held by a reference for the whole wait so that a
// CloseHandle on another thread cannot free one under it.
class WaitSet {
public:
    // Does not check for a full set: the caller must add no more than MAXIMUM_WAIT_OBJECTS
    // handles. A refused handle leaves the set as it was.
    bool Add(HANDLE handle) {
        std::shared_ptr<Waitable> waitable = ReferenceHandleAs<Waitable>(handle);
        if (!waitable) {
            return false;
        }
        // Read before the move below, which leaves `waitable` empty.
        objects_[count_] = waitable.get();
        references_[count_] = std::move(waitable);
        ++count_;
        return true;
    }

    // Handles are added in the caller's order, so the index in the set is also the index in the
    // caller's array: WAIT_OBJECT_0 + 2 stands for its third handle.
    DWORD Wait(DWORD milliseconds) const {
        DWORD index = WaitForAny(std::span(objects_.data(), count_), milliseconds);
        return index == WaitTimedOut ? WAIT_TIMEOUT : WAIT_OBJECT_0 + index;
    }

private:
    std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS> references_;
    // The same objects as in references_, as the contiguous plain pointers that WaitForAny takes.
    std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> objects_{};
    size_t count_ = 0;
};

DWORD Failed(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

} // namespace
} // namespace platform::kernel

WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) try {
    // This reference keeps the object alive during the wait, which WaitForAny leaves to its
    // caller.
    std::shared_ptr<platform::kernel::Waitable> waitable =
        platform::kernel::ReferenceHandleAs<platform::kernel::Waitable>(object);
    if (!waitable) {
        return platform::kernel::Failed(ERROR_INVALID_HANDLE);
    }
    platform::kernel::Waitable* const objects[] = {waitable.get()};
    DWORD index = platform::kernel::WaitForAny(objects, milliseconds);
    return index == platform::kernel::WaitTimedOut ? WAIT_TIMEOUT : WAIT_OBJECT_0;
} catch (...) {
    return platform::kernel::FailedCall(WAIT_FAILED);
}

WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll,
                                               DWORD milliseconds) try {
    // Waiting for all objects at once is not offered; nothing here needs it.
    if (objects == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS || waitAll) {
        return platform::kernel::Failed(ERROR_INVALID_PARAMETER);
    }
    platform::kernel::WaitSet set;
    for (DWORD i = 0; i < count; ++i) {
        if (!set.Add(objects[i])) {
            // One bad handle refuses the whole call before any object has been acquired; the
            // references taken so far go with `set`.
            return platform::kernel::Failed(ERROR_INVALID_HANDLE);
        }
    }
    return set.Wait(milliseconds);
} catch (...) {
    return platform::kernel::FailedCall(WAIT_FAILED);
}

// Gives a snapshot that may be out of date on return. It counts links, not threads, so a thread
// that lists the object twice in one wait counts as two.
WINBASEAPI DWORD WINAPI HostCountWaiters(HANDLE object) try {
    std::shared_ptr<platform::kernel::Waitable> waitable =
        platform::kernel::ReferenceHandleAs<platform::kernel::Waitable>(object);
    if (!waitable) {
        SetLastError(ERROR_INVALID_HANDLE);
        // Not 0, which is the valid answer for an object without waiters.
        return 0xFFFFFFFFu;
    }
    return static_cast<DWORD>(waitable->WaiterCount());
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}
