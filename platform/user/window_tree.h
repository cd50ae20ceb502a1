// Making and unmaking windows: the one path behind CreateWindowExW, dialogs and message boxes.
#pragma once

#include <string>

#include "user/window_classes.h"

namespace platform::user {

struct CreateRequest {
    const WindowClass* windowClass = nullptr;
    DWORD exStyle = 0;
    DWORD style = 0;
    std::u16string text;
    RECT rect{}; // in the parent's client coordinates for a child, else on screen
    HWND parent = nullptr;
    int id = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
};

// Creates the window in the calling thread; null with `error` set on failure.
HWND CreateWindowFromRequest(const CreateRequest& request, DWORD& error);

// Sends WM_DESTROY to the window and its descendants, then removes them all. The caller
// owns the window.
void DestroyWindowTree(HWND window);

// Gives the focus back to the foreground window when the calling thread owns it.
void RestoreForegroundFocus();

} // namespace platform::user
