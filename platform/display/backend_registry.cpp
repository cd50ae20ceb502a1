/*
 * Collects the display back ends that register themselves and looks them up by name. One list,
 * guarded by one mutex, serves registration, lookup and listing. Results are copies, so callers
 * hold no reference into the list once the lock is released.
 */
#include "display/display_backend.h"

#include <algorithm>
#include <mutex>

namespace platform::display {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<BackendEntry> entries;
};

// Filled by initialisers of other files, so it is made on first use, and kept for exit
// handlers.
Registry& Entries() {
    static Registry* const registry = new Registry;
    return *registry;
}

} // namespace

bool RegisterBackend(BackendEntry entry) {
    Registry& registry = Entries();
    std::lock_guard lock(registry.mutex);
    registry.entries.push_back(entry);
    // The constant result lets a namespace-scope variable be initialised with this call, which
    // registers the back end during start-up.
    return true;
}

std::optional<BackendEntry> FindBackend(const std::string& name) {
    Registry& registry = Entries();
    std::lock_guard lock(registry.mutex);
    // Duplicate names are not refused on registration; the entry registered first is the one
    // found.
    auto found = std::find_if(registry.entries.begin(), registry.entries.end(),
                              [&](const BackendEntry& entry) { return name == entry.name; });
    if (found == registry.entries.end()) {
        return std::nullopt;
    }
    return *found;
}

std::vector<std::string> BackendNames() {
    Registry& registry = Entries();
    std::lock_guard lock(registry.mutex);
    std::vector<std::string> names;
    for (const BackendEntry& entry : registry.entries) {
        names.emplace_back(entry.name);
    }
    // The order of initialisers across files is not fixed by the language, so sorting keeps the
    // listing the same from build to build.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace platform::display
