/*
 * Starts the program once per device: a named mutex shows whether an instance is running, and a
 * second one only posts the tray message to the first and ends. Otherwise the settings are loaded,
 * the main dialog runs until it is closed, and the settings are saved.
 */
#include "win_main.h"

#include <commctrl.h>
#include <string.h>

#include "app_state.h"
#include "dialog_resource.h"
#include "main_dialog.h"
#include "resource.h"
#include "screen_orientation.h"
#include "settings_file.h"
#include "tray_icon.h"

namespace {

const WCHAR InstanceMutexName[] = TEXT("{6B0F3C52-1E4A-4D8B-9F27-3A5C8E1D7B40}");
const int TitleSize = 260;

// Brings the running instance's dialog back, exactly as a tap on its icon would.
void HandOverToRunningInstance() {
    // The size counts the terminator: "Forkline" needs 9 characters.
    WCHAR searchText[sizeof(ProductName) / sizeof(WCHAR)];
    wcscpy(searchText, ProductName);
    EnumWindows(MatchInstanceWindow, reinterpret_cast<LPARAM>(searchText));
    if (appState.windowFound != 0) {
        OutputDebugStringW(TEXT("Forkline is already running...\n"));
        PostMessageW(appState.foundWindow, TrayCallbackMessage, TrayIconId, WM_LBUTTONDOWN);
    }
}

} // namespace

BOOL CALLBACK MatchInstanceWindow(HWND window, LPARAM text) {
    WCHAR title[TitleSize] = {};
    GetWindowTextW(window, title, TitleSize - 1);
    title[TitleSize - 1] = 0;
    if (wcsstr(title, reinterpret_cast<LPCWSTR>(text)) == nullptr) {
        // TRUE goes on to the next window; FALSE below stops the search at the first match.
        return TRUE;
    }
    appState.foundWindow = window;
    appState.windowFound = 1;
    return FALSE;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    appState.windowFound = 0;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, InstanceMutexName);
    // Must directly follow CreateMutexW, which succeeds either way; another call in between could
    // overwrite the error.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // The mutex handle is left to the process end.
        HandOverToRunningInstance();
        return 0;
    }
    appState.instanceHandle = instance;
    InitCommonControls();
    // Loaded before the dialog, whose set-up selects the saved port and baud rate.
    LoadSettings();
    // Chosen once; a later change of orientation keeps this layout.
    int templateId = ScreenOrientation() == -1 ? IDD_MAIN_LANDSCAPE : IDD_MAIN_PORTRAIT;
    INT_PTR result = RunDialogResource(templateId, MainDialogProc);
    SaveSettings();
    // Held until the save is done, so an instance started meanwhile still finds the mutex.
    if (mutex != nullptr) {
        CloseHandle(mutex);
    }
    return static_cast<int>(result);
}
