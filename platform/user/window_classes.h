// The window classes the platform offers: the dialog class and the built-in controls.
#pragma once

#include <string_view>

#include "user/window_system.h"

namespace platform::user {

struct WindowClass {
    WindowKind kind;
    const char16_t* name;
    WNDPROC procedure;
};

// By name, case-insensitive; null when the class is unknown.
const WindowClass* FindWindowClass(std::u16string_view name);
// By the atom a dialog template uses (0x0080 button ... 0x0085 combo box).
const WindowClass* FindWindowClassByAtom(WORD atom);
const WindowClass& DialogWindowClass();

// The procedures of the classes.
LRESULT CALLBACK DialogWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ComboBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListBoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace platform::user
