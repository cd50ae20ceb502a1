// Finding a resource by its type and name among the entries of .res files, and the error
// FindResourceW reports when none matches.
#pragma once

#include <span>

#include "user/res_reader.h"

namespace platform::user {

// Where a lookup stands: the entry found, or whether an entry of the type was seen.
struct ResourceLookup {
    const ResourceEntry* found = nullptr;
    bool typeSeen = false;

    // What FindResourceW says when nothing was found.
    DWORD MissingError() const;
};

// Looks on through `entries` (one module may register several files); the first entry of
// the type and name wins.
void LookUpResource(ResourceLookup& lookup, std::span<const ResourceEntry> entries,
                    const ResourceId& type, const ResourceId& name);

} // namespace platform::user
