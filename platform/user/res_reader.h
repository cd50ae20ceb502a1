// The compiled resource file (.res): a run of records, each a header (data size, header
// size, type, name, language, ...) and its data, every part DWORD-aligned. Every read is
// checked against the file's end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <windef.h>

namespace platform::user {

// A type or name: an ordinal, or a string (kept in upper case, as lookups ignore case).
struct ResourceId {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::u16string name;

    bool operator==(const ResourceId&) const = default;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    std::span<const uint8_t> data; // inside the file
};

// Nothing when the file is malformed anywhere.
std::optional<std::vector<ResourceEntry>> ReadResourceFile(std::span<const uint8_t> file);

// An id as FindResourceW takes it: MAKEINTRESOURCE(n), "#n", or a name.
ResourceId ResourceIdFromParameter(LPCWSTR value);

} // namespace platform::user
