/*
 * Serves registry calls from one tree in memory, loaded when first needed and written back as a
 * whole text. A call turns its handle into a key under lock_, and a change marks both the registry
 * and the handle it was made through. Closing a marked handle asks for a save; a change through a
 * predefined root asks at once. The request is made after lock_ is released, because the save may
 * run in the calling thread and takes saveLock_ before lock_. The disk is written under saveLock_
 * alone, so other calls can go on meanwhile.
 */
#include "registry/registry_store.h"

#include <cstdio>
#include <cstring>

#include <winerror.h>
#include <winreg.h>

#include "kernel/shutdown.h"
#include "registry/key_names.h"
#include "registry/reg_text.h"
#include "registry/registry_file.h"
#include "registry/registry_load.h"

namespace platform::registry {
namespace {

// Handle values are multiples of four in a range of their own, far from the predefined
// roots and from NULL; they are not reused until the range has been gone through.
constexpr uintptr_t FirstHandle = 0x10000;
constexpr uintptr_t LastHandle = 0x7FFF0000;
constexpr uintptr_t HandleStep = 4;

uintptr_t HandleValue(HKEY handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

} // namespace

RegistryStore& RegistryStore::Instance() {
    // Never destroyed: the save at shutdown runs from exit() and needs it then.
    static RegistryStore* const store = [] {
        auto* created = new RegistryStore();
        // Registered together with the store's creation, so it happens once, and a process that
        // never uses the store has no save at exit.
        kernel::AtShutdown(kernel::ShutdownStage::Registry,
                           [created] { created->SaveAtShutdown(); });
        return created;
    }();
    return *store;
}

void RegistryStore::LoadIfNeeded() {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    LoadedRegistry loaded = LoadRegistry(RegistryFilePath());
    roots_ = std::move(loaded.roots);
    mayReplaceFile_ = loaded.mayReplaceFile;
    // This is the tree written out again, not the bytes that were read, so it can be compared with
    // the text of a later save. A file laid out differently is therefore not rewritten until its
    // content changes.
    savedText_ = WriteRegText(roots_);
}

// Predefined roots are looked up first because they have no entry in handles_. On failure the
// caller must not use key.
LONG RegistryStore::Resolve(HKEY handle, std::shared_ptr<Key>& key) {
    if (const std::optional<size_t> root = RootIndexOf(handle)) {
        key = roots_[*root];
        return ERROR_SUCCESS;
    }
    const auto found = handles_.find(HandleValue(handle));
    if (found == handles_.end()) {
        return ERROR_INVALID_HANDLE;
    }
    // An open handle keeps its key object alive after the key has left the tree, so this case can
    // be told apart from an unknown handle.
    if (found->second.key->IsDeleted()) {
        return ERROR_KEY_DELETED;
    }
    key = found->second.key;
    return ERROR_SUCCESS;
}

// An empty path yields the key of the handle itself. When a component is missing, key is left
// null.
LONG RegistryStore::ResolvePath(HKEY handle, const KeyPath& path, std::shared_ptr<Key>& key) {
    if (const LONG status = Resolve(handle, key); status != ERROR_SUCCESS) {
        return status;
    }
    for (const std::u16string& component : path) {
        key = key->FindSubkey(component);
        if (!key) {
            return ERROR_FILE_NOT_FOUND;
        }
    }
    return ERROR_SUCCESS;
}

HKEY RegistryStore::InsertHandle(std::shared_ptr<Key> key) {
    // nextHandle_ starts at 0, so the first handle is 0x10000 and the second 0x10004; after
    // 0x7FFF0000 counting starts again at 0x10000. The loop matters from then on, as it steps over
    // values that are still open.
    do {
        nextHandle_ = nextHandle_ < FirstHandle || nextHandle_ >= LastHandle
                          ? FirstHandle
                          : nextHandle_ + HandleStep;
    } while (handles_.contains(nextHandle_));
    handles_.emplace(nextHandle_, OpenHandle{std::move(key), false});
    return reinterpret_cast<HKEY>(nextHandle_);
}

bool RegistryStore::NoteChange(HKEY handle) {
    changed_ = true;
    const auto found = handles_.find(HandleValue(handle));
    if (found == handles_.end()) {
        return true;
    }
    found->second.changedThrough = true;
    return false;
}

// Call this without lock_ held: when Request returns false, the save runs right here and locks it.
void RegistryStore::SaveAfterChange(bool saveNow) {
    if (saveNow && !saver_.Request()) {
        SaveIfChanged();
    }
}

DWORD RegistryStore::FileWrites() {
    std::lock_guard guard(lock_);
    return fileWrites_;
}

// The saver is stopped before the last save. A request still waiting is not lost, because changed_
// stays set until a save has taken the change.
void RegistryStore::SaveAtShutdown() {
    saver_.Stop();
    SaveIfChanged();
}

LONG RegistryStore::CreateKey(HKEY parent, const KeyPath& path, HKEY& result, DWORD& disposition) {
    std::lock_guard guard(lock_);
    LoadIfNeeded();
    std::shared_ptr<Key> key;
    if (const LONG status = Resolve(parent, key); status != ERROR_SUCCESS) {
        return status;
    }
    // Checked before the first subkey is added, so a refused path leaves nothing half created.
    // From a key at depth 510, two components reach 512 and pass, while three would reach 513 and
    // are refused.
    if (key->Depth() + path.size() > MaximumKeyDepth) {
        return ERROR_INVALID_PARAMETER;
    }
    // One new component is enough to turn this into REG_CREATED_NEW_KEY; it stays as set here for
    // an empty path or one that exists in full.
    disposition = REG_OPENED_EXISTING_KEY;
    for (const std::u16string& component : path) {
        std::shared_ptr<Key> subkey = key->FindSubkey(component);
        if (!subkey) {
            subkey = key->AddSubkey(component);
            disposition = REG_CREATED_NEW_KEY;
        }
        key = std::move(subkey);
    }
    result = InsertHandle(std::move(key));
    // The new handle is the one its creator closes, so that close ends the batch.
    if (disposition == REG_CREATED_NEW_KEY) {
        // The result can be ignored: the handle was put into the table just above, so NoteChange
        // finds it and a close is expected.
        NoteChange(result);
    }
    return ERROR_SUCCESS;
}

LONG RegistryStore::OpenKey(HKEY parent, const KeyPath& path, HKEY& result) {
    std::lock_guard guard(lock_);
    LoadIfNeeded();
    std::shared_ptr<Key> key;
    if (const LONG status = ResolvePath(parent, path, key); status != ERROR_SUCCESS) {
        return status;
    }
    result = InsertHandle(std::move(key));
    return ERROR_SUCCESS;
}

// A deleted key's handle can still be closed, since the key is not resolved here. That also lets
// the close after a deletion ask for its save.
LONG RegistryStore::CloseKey(HKEY key) {
    bool endsBatch = false;
    {
        std::lock_guard guard(lock_);
        if (RootIndexOf(key)) {
            return ERROR_SUCCESS;
        }
        const auto found = handles_.find(HandleValue(key));
        if (found == handles_.end()) {
            return ERROR_INVALID_HANDLE;
        }
        // Read before the erase, which destroys the entry.
        endsBatch = found->second.changedThrough;
        handles_.erase(found);
    }
    SaveAfterChange(endsBatch);
    return ERROR_SUCCESS;
}

LONG RegistryStore::SetValue(HKEY key, std::u16string_view name, DWORD type,
                             std::span<const BYTE> data) {
    bool saveNow = false;
    {
        std::lock_guard guard(lock_);
        LoadIfNeeded();
        std::shared_ptr<Key> target;
        if (const LONG status = Resolve(key, target); status != ERROR_SUCCESS) {
            return status;
        }
        target->SetValue(name, type, data);
        saveNow = NoteChange(key);
    }
    SaveAfterChange(saveNow);
    return ERROR_SUCCESS;
}

// The stored length goes to size even when the data does not fit, so a caller can ask for it with
// a null data. For a value of 12 bytes and a size of 8, size becomes 12, data is untouched and the
// result is ERROR_MORE_DATA.
LONG RegistryStore::QueryValue(HKEY key, std::u16string_view name, DWORD* type, BYTE* data,
                               DWORD* size) {
    std::lock_guard guard(lock_);
    LoadIfNeeded();
    std::shared_ptr<Key> target;
    if (const LONG status = Resolve(key, target); status != ERROR_SUCCESS) {
        return status;
    }
    const Value* value = target->FindValue(name);
    if (value == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    if (type != nullptr) {
        *type = value->type;
    }
    if (size == nullptr) {
        return ERROR_SUCCESS;
    }
    const DWORD stored = static_cast<DWORD>(value->data.size());
    // Compared before size is overwritten with the stored length.
    const bool fits = *size >= stored;
    *size = stored;
    if (data == nullptr) {
        return ERROR_SUCCESS;
    }
    if (!fits) {
        return ERROR_MORE_DATA;
    }
    // An empty vector may give a null pointer, which memcpy must not be passed even for zero
    // bytes.
    if (stored != 0) {
        memcpy(data, value->data.data(), stored);
    }
    return ERROR_SUCCESS;
}

// On entry nameLength is the room including the terminator, on return the length without it. A
// name of 7 characters needs room for 8; with 7 the result is ERROR_MORE_DATA and name is not
// written.
LONG RegistryStore::EnumKey(HKEY key, DWORD index, WCHAR* name, DWORD& nameLength) {
    std::lock_guard guard(lock_);
    LoadIfNeeded();
    std::shared_ptr<Key> target;
    if (const LONG status = Resolve(key, target); status != ERROR_SUCCESS) {
        return status;
    }
    if (index >= target->Subkeys().size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const std::u16string& subkeyName = target->Subkeys()[index]->Name();
    const DWORD room = nameLength;
    nameLength = static_cast<DWORD>(subkeyName.size());
    if (subkeyName.size() + 1 > room) {
        return ERROR_MORE_DATA;
    }
    std::copy(subkeyName.begin(), subkeyName.end(), name);
    name[subkeyName.size()] = 0;
    return ERROR_SUCCESS;
}

LONG RegistryStore::DeleteValue(HKEY key, std::u16string_view name) {
    bool saveNow = false;
    {
        std::lock_guard guard(lock_);
        LoadIfNeeded();
        std::shared_ptr<Key> target;
        if (const LONG status = Resolve(key, target); status != ERROR_SUCCESS) {
            return status;
        }
        // A missing value returns before NoteChange, so a deletion that did nothing asks for no
        // save.
        if (!target->RemoveValue(name)) {
            return ERROR_FILE_NOT_FOUND;
        }
        saveNow = NoteChange(key);
    }
    SaveAfterChange(saveNow);
    return ERROR_SUCCESS;
}

LONG RegistryStore::DeleteKey(HKEY key, const KeyPath& path) {
    bool saveNow = false;
    {
        std::lock_guard guard(lock_);
        LoadIfNeeded();
        std::shared_ptr<Key> target;
        if (const LONG status = ResolvePath(key, path, target); status != ERROR_SUCCESS) {
            return status;
        }
        Key* const parent = target->Parent();
        if (parent == nullptr) {
            return ERROR_ACCESS_DENIED; // a root stays
        }
        // The name passed belongs to the key being removed; target holds a reference, so it stays
        // valid throughout the call.
        parent->RemoveSubkey(target->Name());
        // The change is noted on the handle the caller passed, not on handles open on the deleted
        // key.
        saveNow = NoteChange(key);
    }
    SaveAfterChange(saveNow);
    return ERROR_SUCCESS;
}

bool RegistryStore::SaveIfChanged() {
    // Held for the whole save, so that two threads of this process neither share the temporary
    // file, which is named by pid, nor put an older text over a newer one.
    std::lock_guard saving(saveLock_);
    std::string text;
    {
        std::lock_guard guard(lock_);
        if (!changed_) {
            return true;
        }
        // changed_ stays set here, so later saves keep returning false instead of claiming
        // success.
        if (!mayReplaceFile_) {
            return ReportKeptFile();
        }
        text = WriteRegText(roots_);
        // Cleared together with taking the text, not after the write: a change made while the file
        // is being written sets it again and gets a save of its own.
        changed_ = false;
        // Equal texts arise when a value is set and then put back, or when changes touched just
        // the subtree that is not saved.
        if (text == savedText_) {
            return true;
        }
    }
    const std::string path = RegistryFilePath();
    std::string problem;
    // A file the next start would refuse to read is not written: the previous one stays.
    if (text.size() > LargestRegistryFile) {
        problem = "it would be " + std::to_string(text.size()) + " bytes, more than the " +
                  std::to_string(LargestRegistryFile >> 20) + " MiB a registry file may hold";
    } else if (ReplaceFileAtomically(path, text, problem)) {
        // The write ran without lock_; it is taken again because FileWrites reads the counter
        // under it.
        std::lock_guard guard(lock_);
        savedText_ = std::move(text);
        lastSaveFailed_ = false;
        ++fileWrites_;
        return true;
    }
    {
        std::lock_guard guard(lock_);
        // The text did not reach the file, so the flag goes back up and the next save tries again.
        changed_ = true;
    }
    // One line per run of failures, not one per change.
    if (!lastSaveFailed_) {
        fprintf(stderr,
                "forkline: cannot save the registry to %s (%s); the previous file is kept\n",
                path.c_str(), problem.c_str());
        lastSaveFailed_ = true;
    }
    return false;
}

// Shares lastSaveFailed_ with SaveIfChanged, so repeated attempts do not repeat the message.
bool RegistryStore::ReportKeptFile() {
    if (!lastSaveFailed_) {
        fprintf(stderr,
                "forkline: the registry is not saved, so that the damaged file %s is kept\n",
                RegistryFilePath().c_str());
        lastSaveFailed_ = true;
    }
    return false;
}

void RegistryStore::Reload() {
    // Both locks are taken in the order a save takes them, so no save is under way while the tree
    // is replaced.
    std::lock_guard saving(saveLock_);
    std::lock_guard guard(lock_);
    for (const std::shared_ptr<Key>& root : roots_) {
        // Entries in handles_ stay and can still be closed, while predefined roots resolve through
        // roots_ and so reach the new tree at once.
        root->MarkDeleted();
    }
    roots_ = EmptyRoots();
    loaded_ = false;
    // Changes not yet saved are dropped with the old tree; left set, the flag would describe a
    // tree that is gone.
    changed_ = false;
    LoadIfNeeded();
}

} // namespace platform::registry
