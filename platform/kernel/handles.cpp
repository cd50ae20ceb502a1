#include "kernel/entry_guard.h"
#include "kernel/object.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include <winbase.h>

namespace platform::kernel {
namespace {

// Handle values are small multiples of four, so they never look like a pointer, NULL or
// INVALID_HANDLE_VALUE. The slot freed last is reused first.
constexpr uintptr_t HandleStep = 4;
constexpr size_t MaximumHandles = 1 << 20;

class HandleTable {
public:
    HANDLE Insert(std::shared_ptr<Object> object) {
        std::lock_guard guard(lock_);
        size_t slot = 0;
        if (!freeSlots_.empty()) {
            slot = freeSlots_.back();
            freeSlots_.pop_back();
        } else if (slots_.size() < MaximumHandles) {
            slot = slots_.size();
            slots_.emplace_back();
        } else {
            return nullptr;
        }
        slots_[slot] = std::move(object);
        return reinterpret_cast<HANDLE>((slot + 1) * HandleStep);
    }

    std::shared_ptr<Object> Reference(HANDLE handle) {
        std::shared_lock guard(lock_);
        size_t slot = 0;
        if (!SlotOf(handle, slot)) {
            return nullptr;
        }
        return slots_[slot];
    }

    std::shared_ptr<Object> Remove(HANDLE handle) {
        std::lock_guard guard(lock_);
        size_t slot = 0;
        if (!SlotOf(handle, slot) || !slots_[slot]) {
            return nullptr;
        }
        std::shared_ptr<Object> object = std::move(slots_[slot]);
        slots_[slot].reset();
        freeSlots_.push_back(slot);
        return object;
    }

private:
    bool SlotOf(HANDLE handle, size_t& slot) const {
        auto value = reinterpret_cast<uintptr_t>(handle);
        if (value == 0 || value % HandleStep != 0) {
            return false;
        }
        slot = value / HandleStep - 1;
        return slot < slots_.size();
    }

    // Shared for lookups, which every call on a handle makes: they never wait for each other.
    std::shared_mutex lock_;
    std::vector<std::shared_ptr<Object>> slots_;
    std::vector<size_t> freeSlots_;
};

HandleTable& Table() {
    // Never destroyed: threads may still close handles while the process ends.
    static auto* table = new HandleTable;
    return *table;
}

} // namespace

HANDLE InsertHandle(std::shared_ptr<Object> object) {
    HANDLE handle = Table().Insert(std::move(object));
    if (handle == nullptr) {
        SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    }
    return handle;
}

std::shared_ptr<Object> ReferenceHandle(HANDLE handle) {
    return Table().Reference(handle);
}

std::shared_ptr<Object> RemoveHandle(HANDLE handle) {
    return Table().Remove(handle);
}

} // namespace platform::kernel

WINBASEAPI BOOL WINAPI CloseHandle(HANDLE object) try {
    std::shared_ptr<platform::kernel::Object> closed = platform::kernel::RemoveHandle(object);
    if (!closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    closed->HandleClosed();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
