// Loading the registry file at first use.
#pragma once

#include <string>

#include "registry/roots.h"

namespace platform::registry {

struct LoadedRegistry {
    Roots roots;
    // False when a damaged file could not be moved aside: saving would then destroy it.
    bool mayReplaceFile = true;
};

// The tree stored in the file at `path`. A missing file is an empty registry; a file that
// cannot be read or parsed is moved aside (never deleted), reported on standard error, and
// the registry starts empty.
LoadedRegistry LoadRegistry(const std::string& path);

} // namespace platform::registry
