// Critical sections: a recursive mutex living inside the caller's CRITICAL_SECTION record.
#include <mutex>
#include <new>

#include <winbase.h>

namespace {

using SectionLock = std::recursive_mutex;

static_assert(sizeof(SectionLock) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(SectionLock) <= alignof(CRITICAL_SECTION));

SectionLock& LockOf(LPCRITICAL_SECTION section) {
    return *std::launder(reinterpret_cast<SectionLock*>(section->opaque));
}

} // namespace

WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
    new (section->opaque) SectionLock;
}

WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).~SectionLock();
}

WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).lock();
}

WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
    LockOf(section).unlock();
}

WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return LockOf(section).try_lock() ? TRUE : FALSE;
}
