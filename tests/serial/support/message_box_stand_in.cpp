// Built only while the platform has no window system: a message box is then its debug line
// alone, written as the window system writes it, and a posted message goes nowhere.
#include <string>

#include <windows.h>

#include "product_test.h"

extern "C" int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::u16string line = u"MessageBox: " + std::u16string(caption) + u": " + text;
    for (char16_t& c : line) {
        if (c == u'\n') {
            c = u' ';
        }
    }
    OutputDebugStringW(line.c_str());
    return IDOK;
}

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return FALSE;
}

namespace product_test {

// Nothing waits for a box that is only reported.
bool DismissMessageBox(const std::u16string& caption) {
    return true;
}

MessageBoxDismisser::MessageBoxDismisser(std::u16string caption) : caption_(std::move(caption)) {}

MessageBoxDismisser::~MessageBoxDismisser() = default;

} // namespace product_test
