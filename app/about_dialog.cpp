// The About box: the program's icon and a short text window.
#include <stdlib.h>

#include "app_state.h"
#include "full_screen_dialog.h"
#include "main_dialog.h"
#include "screen_orientation.h"

namespace {

// Adjacent literals join into one string, and each "\n" starts a new line in the static text
// window.
const WCHAR AboutText[] = TEXT("Forkline V1.30\n"
                               "\n"
                               "Forkline is free software.\n"
                               "\n"
                               "You may use it, copy it and pass it on freely.");

struct TextWindowPlace {
    int x;
    int y;
    int width;
    int height;
};

// A square screen (0) shares the place used for a wide one (-1); only a taller screen, such as 240
// by 320, gets the lower one.
TextWindowPlace PlaceForOrientation() {
    if (ScreenOrientation() == 1) {
        return {25, 50, 200, 200};
    }
    return {10, 10, 200, 210};
}

INT_PTR OnInitDialog(HWND dialog) {
    InitFullScreenDialog(dialog);
    TextWindowPlace place = PlaceForOrientation();
    HWND text =
        CreateWindowExW(0, TEXT("STATIC"), TEXT(""), WS_VISIBLE, place.x, place.y, place.width,
                        place.height, dialog, nullptr, appState.instanceHandle, nullptr);
    // exit ends the whole program, not just this box, so control does not return to the main
    // dialog or to SaveSettings in WinMain.
    if (text == nullptr) {
        exit(0);
    }
    SetWindowTextW(text, AboutText);
    SetForegroundWindow(dialog);
    return TRUE;
}

} // namespace

INT_PTR CALLBACK AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // The main dialog ignores this result; EndDialog is what ends the modal loop.
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return TRUE;
    default:
        return FALSE;
    }
}
