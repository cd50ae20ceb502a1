// A second process for the cross-process tests: shows a top-level window with the title
// given as its argument, says "ready 0xHWND", and reports every message posted to it as
// "got MESSAGE WPARAM LPARAM" until it gets QuitMessage.
#include <windows.h>

#include <cstdio>

#include "wide_text.h"

namespace {

constexpr UINT QuitMessage = WM_APP + 1;

} // namespace

int main(int argc, char** argv) {
    std::u16string title = argc > 1 ? automation_tests::Widen(argv[1]) : u"Forkline V1.30";
    HWND window = CreateWindowExW(0, u"STATIC", title.c_str(), WS_VISIBLE, 0, 0, 100, 50, nullptr,
                                  nullptr, nullptr, nullptr);
    if (window == nullptr) {
        printf("failed %u\n", static_cast<unsigned>(GetLastError()));
        return 2;
    }
    printf("ready 0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
    fflush(stdout);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0)) {
        if (message.hwnd == window) {
            printf("got %u %llu %lld\n", message.message,
                   static_cast<unsigned long long>(message.wParam),
                   static_cast<long long>(message.lParam));
            fflush(stdout);
        }
        if (message.message == QuitMessage) {
            break;
        }
        DispatchMessageW(&message);
    }
    DestroyWindow(window);
    return 0;
}
