/*
 * Splits a path at each '\' into checked key names, in order, and empties the output again when
 * one of them fails.
 */
#include "registry/key_path.h"

#include <winerror.h>

#include "kernel/utf.h"
#include "registry/key_names.h"

namespace platform::registry {

LONG ParseKeyPath(const WCHAR* text, KeyPath& path) {
    path.clear();
    std::u16string_view rest = WideView(text);
    // One leading '\' is dropped: \A gives A, while \\A still starts with an empty component and
    // fails below.
    if (!rest.empty() && rest.front() == u'\\') {
        rest.remove_prefix(1);
    }
    if (rest.empty()) {
        return ERROR_SUCCESS;
    }
    for (;;) {
        const size_t separator = rest.find(u'\\');
        const std::u16string_view component = rest.substr(0, separator);
        // The depth is tested before adding, so 512 components pass and a 513th fails.
        if (!IsValidKeyName(component) || path.size() >= MaximumKeyDepth) {
            path.clear();
            return ERROR_INVALID_PARAMETER;
        }
        path.emplace_back(component);
        if (separator == std::u16string_view::npos) {
            return ERROR_SUCCESS;
        }
        rest.remove_prefix(separator + 1);
    }
}

} // namespace platform::registry
