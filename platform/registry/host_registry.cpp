/*
 * Exports C calls that forward to the one RegistryStore instance, each wrapped in a function try
 * block that turns a C++ exception into a FailedCall() result instead of letting it reach the
 * caller.
 */
#include <host/registry.h>

#include "kernel/entry_guard.h"
#include "registry/registry_store.h"

WINBASEAPI BOOL WINAPI HostSaveRegistry(void) try {
    return platform::registry::RegistryStore::Instance().SaveIfChanged() ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI void WINAPI HostReloadRegistry(void) try {
    platform::registry::RegistryStore::Instance().Reload();
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI DWORD WINAPI HostRegistryFileWrites(void) try {
    return platform::registry::RegistryStore::Instance().FileWrites();
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}
