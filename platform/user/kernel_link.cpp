/*
 * Wraps three kernel calls for the window code, turning module names into UTF-8 host paths, and
 * keeps no state.
 */
#include "user/kernel_link.h"

#include <winbase.h>

#include "kernel/device_root.h"
#include "kernel/utf.h"

namespace platform::user {

DWORD CurrentThreadId() {
    return GetCurrentThreadId();
}

void WriteDebugLine(std::u16string_view line) {
    // The view need not end in a zero, which OutputDebugStringW requires.
    std::u16string text(line);
    text += u'\n';
    OutputDebugStringW(text.c_str());
}

std::string ModulePath(HMODULE module) {
    WCHAR path[4096] = {};
    DWORD length = GetModuleFileNameW(module, path, 4096);
    // A truncated name returns the full buffer size, so 4096 counts as failure.
    if (length == 0 || length >= 4096) {
        return "";
    }
    // A module inside the device root is named by its device path.
    if (path[0] == u'\\') {
        DWORD error = 0;
        std::optional<std::string> hostPath = ResolveDevicePath(path, error);
        return hostPath ? *hostPath : "";
    }
    return Utf16ToUtf8(std::u16string_view(path, length));
}

} // namespace platform::user
