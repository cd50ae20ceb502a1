// The process's registry: the key tree, the table of open key handles, and the registry
// file it is loaded from at first use. Closing a changed key asks for a save, which a saver
// thread makes once per burst of such closes; the shutdown saves what is left.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include <windef.h>

#include "registry/coalesced_saver.h"
#include "registry/key_path.h"
#include "registry/roots.h"

namespace platform::registry {

// A burst of changes ends when no key has been closed for this long; a change waits at most
// the longest delay for its save, which bounds what a crash can lose.
constexpr std::chrono::milliseconds SaveQuietPeriod{100};
constexpr std::chrono::milliseconds SaveLongestDelay{1000};

class RegistryStore {
public:
    static RegistryStore& Instance();

    LONG CreateKey(HKEY parent, const KeyPath& path, HKEY& result, DWORD& disposition);
    LONG OpenKey(HKEY parent, const KeyPath& path, HKEY& result);
    // Closing a handle through which something was changed ends a batch of changes: the
    // registry is saved soon, together with the batches that follow at once.
    LONG CloseKey(HKEY key);
    LONG SetValue(HKEY key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
    LONG QueryValue(HKEY key, std::u16string_view name, DWORD* type, BYTE* data, DWORD* size);
    LONG EnumKey(HKEY key, DWORD index, WCHAR* name, DWORD& nameLength);
    LONG DeleteValue(HKEY key, std::u16string_view name);
    LONG DeleteKey(HKEY key, const KeyPath& path);

    // Writes the file now when something changed since the last save; false when that failed.
    bool SaveIfChanged();
    // At the end of the process: no saver thread from now on, every change saved at once.
    void SaveAtShutdown();
    // How many times the file has been written.
    DWORD FileWrites();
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

    CoalescedSaver saver_{[this] { SaveIfChanged(); }, SaveQuietPeriod, SaveLongestDelay};
    std::mutex saveLock_;         // taken before lock_; orders whole saves
    bool lastSaveFailed_ = false; // one report per run of failures
    DWORD fileWrites_ = 0;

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
