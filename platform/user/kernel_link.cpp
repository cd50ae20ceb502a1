#include "user/kernel_link.h"

#include <unistd.h>

#include <cstdio>

#include <winbase.h>

#include "kernel/utf.h"

// Until the kernel's threads, debug output and modules are linked in, these resolve to
// nothing and the host's own answers stand in.
#pragma weak GetCurrentThreadId
#pragma weak OutputDebugStringW
#pragma weak GetModuleFileNameW

namespace platform::user {

DWORD CurrentThreadId() {
    if (&GetCurrentThreadId != nullptr) {
        return GetCurrentThreadId();
    }
    return static_cast<DWORD>(gettid());
}

void WriteDebugLine(std::u16string_view line) {
    std::u16string text(line);
    text += u'\n';
    if (&OutputDebugStringW != nullptr) {
        OutputDebugStringW(text.c_str());
        return;
    }
    fprintf(stderr, "%s", Utf16ToUtf8(text).c_str());
}

std::string ModulePath(HMODULE module) {
    if (&GetModuleFileNameW == nullptr) {
        return "";
    }
    WCHAR path[4096] = {};
    DWORD length = GetModuleFileNameW(module, path, 4096);
    if (length == 0 || length >= 4096) {
        return "";
    }
    return Utf16ToUtf8(std::u16string_view(path, length));
}

} // namespace platform::user
