// Host-side controls of the registry: saving it now and loading it again from its file.
#pragma once

#include "../windef.h"

// Saves the registry file now if anything changed since the last save. FALSE when the
// file could not be written (the previous file is kept).
WINBASEAPI BOOL WINAPI HostSaveRegistry(void);

// Drops the registry held in memory, unsaved changes included, and loads it again from the
// file, as a new process would. Handles opened before name deleted keys afterwards.
WINBASEAPI void WINAPI HostReloadRegistry(void);

// How many times this process has written the registry file, for tests that check that
// saves come once per burst of changes.
WINBASEAPI DWORD WINAPI HostRegistryFileWrites(void);
