#include <host/registry.h>

#include "registry/registry_store.h"

WINBASEAPI BOOL WINAPI HostSaveRegistry(void) {
    return platform::registry::RegistryStore::Instance().SaveIfChanged() ? TRUE : FALSE;
}

WINBASEAPI void WINAPI HostReloadRegistry(void) {
    platform::registry::RegistryStore::Instance().Reload();
}

WINBASEAPI DWORD WINAPI HostRegistryFileWrites(void) {
    return platform::registry::RegistryStore::Instance().FileWrites();
}
