// The wide string functions for the platform's UTF-16 strings.
#include <wcrt.h>

#include "crt/case_mapping.h"
#include "kernel/entry_guard.h"

size_t wcslen(const WCHAR* text) try {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
} catch (...) {
    return platform::kernel::FailedCall<size_t>(0);
}

// Code units compare as unsigned numbers, as the platform's runtime compares them.
int wcscmp(const WCHAR* left, const WCHAR* right) try {
    while (*left != 0 && *left == *right) {
        ++left;
        ++right;
    }
    // Also orders a string before its own extensions: "ab" against "abc" gives 0 - 99. The
    // difference of two 16-bit values cannot overflow an int.
    return static_cast<int>(*left) - static_cast<int>(*right);
} catch (...) {
    return platform::kernel::FailedCall(0);
}

int wcsncmp(const WCHAR* left, const WCHAR* right, size_t count) try {
    for (size_t index = 0; index < count; ++index) {
        // The comparison ends at the first terminator even when `count` is larger; wcsstr needs
        // that when the rest of its text is shorter than the search.
        if (left[index] != right[index] || left[index] == 0) {
            return static_cast<int>(left[index]) - static_cast<int>(right[index]);
        }
    }
    return 0;
} catch (...) {
    return platform::kernel::FailedCall(0);
}

int _wcsicmp(const WCHAR* left, const WCHAR* right) try {
    for (;; ++left, ++right) {
        const char16_t leftFolded = platform::crt::ToLower(*left);
        const char16_t rightFolded = platform::crt::ToLower(*right);
        // Both folded units are equal when the zero test is reached, so testing one side finds the
        // common end.
        if (leftFolded != rightFolded || leftFolded == 0) {
            return static_cast<int>(leftFolded) - static_cast<int>(rightFolded);
        }
    }
} catch (...) {
    return platform::kernel::FailedCall(0);
}

const WCHAR* wcsstr(const WCHAR* text, const WCHAR* search) try {
    // An empty search matches at the start, even in an empty text, where the loop below would not
    // run.
    if (*search == 0) {
        return text;
    }
    const size_t searchLength = wcslen(search);
    for (; *text != 0; ++text) {
        if (wcsncmp(text, search, searchLength) == 0) {
            return text;
        }
    }
    return nullptr;
} catch (...) {
    return platform::kernel::FailedCall<const WCHAR*>(nullptr);
}

WCHAR* wcsstr(WCHAR* text, const WCHAR* search) try {
    // The cast selects the const overload; without it this call would resolve to itself and
    // recurse without end.
    return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(text), search));
} catch (...) {
    return platform::kernel::FailedCall<WCHAR*>(nullptr);
}

WCHAR* wcscpy(WCHAR* destination, const WCHAR* source) try {
    size_t index = 0;
    // The test follows the copy so that the terminator is copied too; the destination needs
    // wcslen(source) + 1 units.
    do {
        destination[index] = source[index];
    } while (source[index++] != 0);
    return destination;
} catch (...) {
    return platform::kernel::FailedCall<WCHAR*>(nullptr);
}

// As in C: the copy is padded with zeros up to `count` and is not terminated when the source
// has `count` characters or more.
WCHAR* wcsncpy(WCHAR* destination, const WCHAR* source, size_t count) try {
    size_t index = 0;
    for (; index < count && source[index] != 0; ++index) {
        destination[index] = source[index];
    }
    // Goes on where the copy stopped: "abc" with a count of 5 gets zeros at 3 and 4.
    for (; index < count; ++index) {
        destination[index] = 0;
    }
    return destination;
} catch (...) {
    return platform::kernel::FailedCall<WCHAR*>(nullptr);
}
