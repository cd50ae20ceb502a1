// One key of the registry tree: its subkeys and values, both kept in order of creation.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <windef.h>

namespace platform::registry {

struct Value {
    std::u16string name; // as first written
    DWORD type = 0;
    std::vector<BYTE> data;
};

class Key {
public:
    Key(std::u16string name, Key* parent);
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    const std::u16string& Name() const { return name_; }
    Key* Parent() const { return parent_; }
    size_t Depth() const { return depth_; }
    // A deleted key stays alive while handles name it, but is no longer in the tree.
    bool IsDeleted() const { return deleted_; }
    void MarkDeleted();

    std::shared_ptr<Key> FindSubkey(std::u16string_view name) const;
    // The caller has made sure no subkey of that name exists.
    std::shared_ptr<Key> AddSubkey(std::u16string_view name);
    bool RemoveSubkey(std::u16string_view name);
    const std::vector<std::shared_ptr<Key>>& Subkeys() const { return subkeys_; }

    const Value* FindValue(std::u16string_view name) const;
    // A new value keeps the name as given; a rewritten one keeps the name it was created with.
    void SetValue(std::u16string_view name, DWORD type, std::span<const BYTE> data);
    bool RemoveValue(std::u16string_view name);
    const std::vector<Value>& Values() const { return values_; }

private:
    Value* MutableValue(std::u16string_view name);

    std::u16string name_;
    Key* parent_;
    size_t depth_;
    bool deleted_ = false;
    std::vector<std::shared_ptr<Key>> subkeys_;
    std::unordered_map<std::u16string, std::shared_ptr<Key>> subkeysByFoldedName_;
    std::vector<Value> values_;
};

} // namespace platform::registry
