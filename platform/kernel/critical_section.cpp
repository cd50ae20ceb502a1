// Critical sections: a recursive mutex living inside the caller's CRITICAL_SECTION record.
#include <mutex>
#include <new>

#include <winbase.h>

#include "kernel/cpu_relax.h"
#include "kernel/entry_guard.h"

namespace {

using SectionLock = std::recursive_mutex;

// The lock is built inside the record, so a host with a larger recursive_mutex must fail to
// compile rather than overwrite what follows the record.
static_assert(sizeof(SectionLock) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(SectionLock) <= alignof(CRITICAL_SECTION));

SectionLock& LockOf(LPCRITICAL_SECTION section) {
    // The bytes are declared as a BYTE array, so launder is needed to reach the lock built in
    // them. Valid only between initialising and deleting the section.
    return *std::launder(reinterpret_cast<SectionLock*>(section->opaque));
}

// Sections guard a few lines of work, so an owner usually leaves within a spin; sleeping
// in the kernel and being woken costs far more than that.
constexpr int SpinsBeforeSleeping = 100;

void Enter(SectionLock& lock) {
    for (int spin = 0; spin < SpinsBeforeSleeping; ++spin) {
        if (lock.try_lock()) {
            return;
        }
        platform::kernel::CpuRelax();
    }
    lock.lock();
}

} // namespace

WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) try {
    new (section->opaque) SectionLock;
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) try {
    // No thread may hold the section here: destroying a locked mutex is undefined behaviour.
    LockOf(section).~SectionLock();
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) try {
    Enter(LockOf(section));
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) try {
    LockOf(section).unlock();
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) try {
    // Can succeed again for the thread that already owns the section; each success needs its own
    // LeaveCriticalSection.
    return LockOf(section).try_lock() ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
