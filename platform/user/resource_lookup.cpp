#include "user/resource_lookup.h"

#include <winerror.h>

namespace platform::user {

DWORD ResourceLookup::MissingError() const {
    return typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
}

void LookUpResource(ResourceLookup& lookup, std::span<const ResourceEntry> entries,
                    const ResourceId& type, const ResourceId& name) {
    if (lookup.found != nullptr) {
        return;
    }
    for (const ResourceEntry& entry : entries) {
        if (entry.type != type) {
            continue;
        }
        lookup.typeSeen = true;
        if (entry.name == name) {
            lookup.found = &entry;
            return;
        }
    }
}

} // namespace platform::user
