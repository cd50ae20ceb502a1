// Mutexes: owned by one thread at a time, recursively. Named ones are also known to the
// other processes of the user, so that a program can tell whether it already runs.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <winbase.h>

#include "kernel/entry_guard.h"
#include "kernel/mutex_name_lock.h"
#include "kernel/utf.h"
#include "kernel/waitable.h"

namespace platform::kernel {
namespace {

class Mutex final : public Waitable {
public:
    explicit Mutex(std::unique_ptr<MutexNameLock> nameLock = nullptr)
        : nameLock_(std::move(nameLock)) {}

    bool IsSignalledFor(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }

    void Acquire(DWORD threadId) override {
        owner_ = threadId;
        ++recursion_;
    }

    void TakeOwnership(DWORD threadId) {
        std::lock_guard guard(DispatcherLock());
        Acquire(threadId);
    }

    bool Release(DWORD threadId) {
        SignalScope scope;
        if (owner_ != threadId || recursion_ == 0) {
            return false;
        }
        if (--recursion_ == 0) {
            owner_ = 0;
            WakeWaiters(scope.Wakes());
        }
        return true;
    }

private:
    std::unique_ptr<MutexNameLock> nameLock_;
    DWORD owner_ = 0;
    unsigned recursion_ = 0;
};

// The named mutexes this process has open, so that a second CreateMutexW of a name gives
// the same mutex.
class NamedMutexes {
public:
    std::shared_ptr<Mutex> Open(const std::u16string& name, bool& existed, DWORD& error) {
        std::lock_guard guard(lock_);
        if (std::shared_ptr<Mutex> open = byName_[name].lock()) {
            existed = true;
            return open;
        }
        std::unique_ptr<MutexNameLock> nameLock = MutexNameLock::Take(name, existed, error);
        if (!nameLock) {
            return nullptr;
        }
        auto mutex = std::make_shared<Mutex>(std::move(nameLock));
        byName_[name] = mutex;
        return mutex;
    }

private:
    std::mutex lock_;
    std::map<std::u16string, std::weak_ptr<Mutex>> byName_;
};

NamedMutexes& Names() {
    // Never destroyed: handles may be closed while the process ends.
    static auto* names = new NamedMutexes;
    return *names;
}

} // namespace
} // namespace platform::kernel

using platform::kernel::Mutex;

WINBASEAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                                      LPCWSTR name) try {
    std::shared_ptr<Mutex> mutex;
    bool existed = false;
    std::u16string_view nameView = platform::WideView(name);
    if (nameView.empty()) {
        mutex = std::make_shared<Mutex>();
    } else {
        DWORD error = ERROR_SUCCESS;
        mutex = platform::kernel::Names().Open(std::u16string(nameView), existed, error);
        if (!mutex) {
            SetLastError(error);
            return nullptr;
        }
    }
    // The first creator may take the mutex; an opener of an existing one never does.
    if (initialOwner && !existed) {
        mutex->TakeOwnership(GetCurrentThreadId());
    }
    HANDLE handle = platform::kernel::InsertHandle(mutex);
    if (handle != nullptr) {
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    }
    return handle;
} catch (...) {
    return platform::kernel::FailedCall<HANDLE>(nullptr);
}

WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE mutex) try {
    std::shared_ptr<Mutex> object = platform::kernel::ReferenceHandleAs<Mutex>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Release(GetCurrentThreadId())) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
