// Dismissing the message boxes of the window system from a test.
#include <chrono>
#include <thread>

#include "support/product/product_test.h"

namespace product_test {

namespace {

// Carries the wanted title into the EnumWindows callback and the match back out; found stays null
// when nothing matches.
struct TitleSearch {
    const WCHAR* title;
    HWND found;
};

BOOL CALLBACK MatchExactTitle(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<TitleSearch*>(parameter);
    WCHAR title[260] = {};
    GetWindowTextW(window, title, 259);
    if (wcscmp(title, search->title) == 0 && IsWindowVisible(window)) {
        search->found = window;
        // FALSE ends the enumeration, so the first visible match wins.
        return FALSE;
    }
    return TRUE;
}

HWND FindMessageBox(const std::u16string& caption) {
    TitleSearch search{caption.c_str(), nullptr};
    EnumWindows(MatchExactTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void Dismiss(HWND box) {
    // Posted, not sent: the caller does not wait for the box to react, so closing has to be
    // checked separately.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

} // namespace

bool DismissMessageBox(const std::u16string& caption) {
    HWND box = nullptr;
    if (!Eventually([&] { return (box = FindMessageBox(caption)) != nullptr; })) {
        return false;
    }
    Dismiss(box);
    // True only once the window is gone; each of the two waits has its own full patience.
    return Eventually([&] { return !IsWindow(box); });
}

// The thread starts inside the initializer list and uses caption_ and stop_ at once, so thread_
// must stay the last member declared.
MessageBoxDismisser::MessageBoxDismisser(std::u16string caption)
    : caption_(std::move(caption)), thread_([this] {
          while (!stop_) {
              if (HWND box = FindMessageBox(caption_)) {
                  Dismiss(box);
              }
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
      }) {}

MessageBoxDismisser::~MessageBoxDismisser() {
    stop_ = true;
    // Destroying a joinable std::thread would terminate the process, and the loop still uses the
    // members.
    thread_.join();
}

} // namespace product_test
