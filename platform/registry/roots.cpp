/*
 * Translates between predefined root handles, the names used in the registry file and positions in
 * a Roots array. One table serves all the lookups, and its order defines the index that they
 * return or take.
 */
#include "registry/roots.h"

#include <winreg.h>

#include "kernel/utf.h"
#include "registry/key_names.h"

namespace platform::registry {
namespace {

struct RootEntry {
    HKEY handle;
    std::string_view name;
};

// The file lists the roots in this order.
const std::array<RootEntry, RootCount>& RootEntries() {
    static const std::array<RootEntry, RootCount> entries = {{
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
        {HKEY_USERS, "HKEY_USERS"},
    }};
    return entries;
}

// Must stay the position of HKEY_LOCAL_MACHINE in the table above.
constexpr size_t LocalMachine = 0;

} // namespace

Roots EmptyRoots() {
    Roots roots;
    for (std::shared_ptr<Key>& root : roots) {
        // The null parent marks a root; RegistryStore::DeleteKey relies on it to refuse deletion.
        root = std::make_shared<Key>(u"", nullptr);
    }
    return roots;
}

std::optional<size_t> RootIndexOf(HKEY key) {
    for (size_t root = 0; root < RootCount; ++root) {
        if (RootEntries()[root].handle == key) {
            return root;
        }
    }
    return std::nullopt;
}

std::string_view RootName(size_t root) {
    return RootEntries()[root].name;
}

std::optional<size_t> RootIndexByName(std::u16string_view name) {
    for (size_t root = 0; root < RootCount; ++root) {
        if (SameName(Utf8ToUtf16(RootEntries()[root].name), name)) {
            return root;
        }
    }
    return std::nullopt;
}

// Drivers\BuiltIn\X under the local machine root matches, while Drivers alone has one component
// and does not.
bool IsRebuiltAtBoot(size_t root, const KeyPath& path) {
    return root == LocalMachine && path.size() >= 2 && SameName(path[0], u"Drivers") &&
           SameName(path[1], u"BuiltIn");
}

} // namespace platform::registry
