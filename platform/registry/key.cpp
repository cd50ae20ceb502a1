/*
 * Keeps a tree of keys in which a parent shares ownership of its subkeys and a subkey points back
 * with a raw pointer. Each subkey is in a vector, for order, and in a map by folded name, for
 * lookup, so adding and removing must change both. Nothing here locks.
 */
#include "registry/key.h"

#include <algorithm>

#include "registry/key_names.h"

namespace platform::registry {

Key::Key(std::u16string name, Key* parent)
    : name_(std::move(name)), parent_(parent), depth_(parent == nullptr ? 0 : parent->depth_ + 1) {}

void Key::MarkDeleted() {
    deleted_ = true;
    // The raw pointer would dangle if a handle kept this key alive longer than its parent.
    parent_ = nullptr;
    for (const std::shared_ptr<Key>& subkey : subkeys_) {
        subkey->MarkDeleted();
    }
}

std::shared_ptr<Key> Key::FindSubkey(std::u16string_view name) const {
    const auto found = subkeysByFoldedName_.find(FoldedName(name));
    return found == subkeysByFoldedName_.end() ? nullptr : found->second;
}

std::shared_ptr<Key> Key::AddSubkey(std::u16string_view name) {
    auto subkey = std::make_shared<Key>(std::u16string(name), this);
    subkeys_.push_back(subkey);
    // emplace() does not replace an entry: a duplicate name would be listed in subkeys_ but never
    // found by name.
    subkeysByFoldedName_.emplace(FoldedName(name), subkey);
    return subkey;
}

bool Key::RemoveSubkey(std::u16string_view name) {
    const auto found = subkeysByFoldedName_.find(FoldedName(name));
    if (found == subkeysByFoldedName_.end()) {
        return false;
    }
    // Holds the key through both erasures, so it is still there to be marked.
    const std::shared_ptr<Key> removed = std::move(found->second);
    subkeysByFoldedName_.erase(found);
    subkeys_.erase(std::find(subkeys_.begin(), subkeys_.end(), removed));
    removed->MarkDeleted();
    return true;
}

// The pointer lasts only until a value is added or removed, which may move the vector's elements.
const Value* Key::FindValue(std::u16string_view name) const {
    for (const Value& value : values_) {
        if (SameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

Value* Key::MutableValue(std::u16string_view name) {
    for (Value& value : values_) {
        if (SameName(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

void Key::SetValue(std::u16string_view name, DWORD type, std::span<const BYTE> data) {
    Value* value = MutableValue(name);
    if (value == nullptr) {
        value = &values_.emplace_back();
        value->name = name;
    }
    value->type = type;
    value->data.assign(data.begin(), data.end());
}

bool Key::RemoveValue(std::u16string_view name) {
    const auto position = std::find_if(values_.begin(), values_.end(), [name](const Value& value) {
        return SameName(value.name, name);
    });
    if (position == values_.end()) {
        return false;
    }
    values_.erase(position);
    return true;
}

} // namespace platform::registry
