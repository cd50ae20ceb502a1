// Host hooks of the window system: resource registration and test probes.
#pragma once

#include <stddef.h>

#include "../windef.h"

// Called by a module's generated static constructor (forkline_add_resources) with any
// address inside the module and its compiled .res file. FALSE when the file is malformed.
WINBASEAPI BOOL HostRegisterModuleResources(const void* addressInModule, const void* data,
                                            size_t size);
