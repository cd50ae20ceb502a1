/*
 * Adds or deletes the shell's notification icon. Window and id together identify it, so a deletion
 * must pass the same pair as the addition did.
 */
#include "tray_icon.h"

#include <shellapi.h>

#include "app_state.h"
#include "resource.h"

BOOL NotifyTrayIcon(HWND dialog, DWORD operation, UINT id, HICON icon) {
    NOTIFYICONDATA data{};
    data.cbSize = sizeof(NOTIFYICONDATA);
    data.hWnd = dialog;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = TrayCallbackMessage;
    data.hIcon = icon;
    return Shell_NotifyIcon(operation, &data);
}

HICON LoadTrayIcon() {
    return LoadIconW(appState.instanceHandle, MAKEINTRESOURCE(IDI_TRAY));
}
