/*
 * Decides which names the registry accepts and when two names count as the same. Both validity
 * checks add a length limit to the storable test, and lengths count UTF-16 units, so a surrogate
 * pair uses two. Upper-casing works one unit at a time, so folding keeps a name's length.
 */
#include "registry/key_names.h"

#include "crt/case_mapping.h"

namespace platform::registry {
namespace {

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

bool IsStorableName(std::u16string_view name) {
    for (size_t index = 0; index < name.size(); ++index) {
        const char16_t unit = name[index];
        if (unit < 0x20) {
            return false;
        }
        // A high surrogate needs a low one right after it: D83D DE00 passes and both units are
        // consumed, while D83D at the end or before 'A' fails.
        if (IsHighSurrogate(unit)) {
            if (index + 1 >= name.size() || !IsLowSurrogate(name[index + 1])) {
                return false;
            }
            ++index;
        } else if (IsLowSurrogate(unit)) {
            return false;
        }
    }
    return true;
}

bool IsValidKeyName(std::u16string_view name) {
    return !name.empty() && name.size() <= MaximumKeyNameLength &&
           name.find(u'\\') == std::u16string_view::npos && IsStorableName(name);
}

bool IsValidValueName(std::u16string_view name) {
    return name.size() <= MaximumValueNameLength && IsStorableName(name);
}

std::u16string FoldedName(std::u16string_view name) {
    std::u16string folded(name);
    for (char16_t& unit : folded) {
        unit = crt::ToUpper(unit);
    }
    return folded;
}

// Gives the same answer as comparing two FoldedName results, without building the strings. The
// early length test is valid because folding maps unit to unit.
bool SameName(std::u16string_view left, std::u16string_view right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t index = 0; index < left.size(); ++index) {
        if (crt::ToUpper(left[index]) != crt::ToUpper(right[index])) {
            return false;
        }
    }
    return true;
}

} // namespace platform::registry
