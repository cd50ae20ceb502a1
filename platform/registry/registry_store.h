// The process's registry: the key tree, the table of open key handles, and the registry
// file it is loaded from at first use and saved to after every batch of changes.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <windef.h>

#include "registry/key_path.h"
#include "registry/roots.h"

namespace platform::registry {

class RegistryStore {
public:
    static RegistryStore& Instance();

    LONG CreateKey(HKEY parent, const KeyPath& path, HKEY& result, DWORD& disposition);
    LONG OpenKey(HKEY parent, const KeyPath& path, HKEY& result);
    // Closing a handle through which something was changed ends a batch of changes: the
    // registry is saved.
    LONG CloseKey(HKEY key);
    LONG SetValue(HKEY key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
    LONG QueryValue(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size);
    LONG EnumKey(HKEY key, DWORD index, WCHAR* name, DWORD& nameLength);
    LONG DeleteValue(HKEY key, std::u16string_view name);
    LONG DeleteKey(HKEY key, const KeyPath& path);

    // Writes the file when something changed since the last save; false when that failed.
    bool SaveIfChanged();
    // Forgets the tree (open handles then name deleted keys) and loads the file again.
    void Reload();

private:
    struct OpenHandle {
        std::shared_ptr<Key> key;
        bool changedThrough = false;
    };

    RegistryStore() = default;

    void LoadIfNeeded();                                  // lock_ held
    LONG Resolve(HKEY handle, std::shared_ptr<Key>& key); // lock_ held
    // The existing key `path` below `handle`.
    LONG ResolvePath(HKEY handle, const KeyPath& path, std::shared_ptr<Key>& key); // lock_ held
    HKEY InsertHandle(std::shared_ptr<Key> key);                                   // lock_ held
    // Notes a change made through `handle`; returns true when no close will follow (a
    // predefined root), so the caller saves at once.
    bool NoteChange(HKEY handle); // lock_ held
    void SaveAfterChange(bool saveNow);
    bool ReportKeptFile(); // saveLock_ and lock_ held

    std::mutex saveLock_;         // taken before lock_; orders whole saves
    bool lastSaveFailed_ = false; // one report per run of failures

    std::mutex lock_; // the tree, the handles and the flags below
    Roots roots_ = EmptyRoots();
    bool loaded_ = false;
    bool changed_ = false;
    bool mayReplaceFile_ = true; // false while a damaged file could not be moved aside
    std::string savedText_;      // what the file holds, so that saving the same again is skipped
    std::unordered_map<uintptr_t, OpenHandle> handles_;
    uintptr_t nextHandle_ = 0;
};

} // namespace platform::registry
