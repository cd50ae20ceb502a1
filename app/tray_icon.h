// The notification icon through which a hidden main dialog is brought back.
#pragma once

#include <windows.h>

// The notification icon's callback message and identifier; a second instance posts the same
// message to hand over to the first.
const UINT TrayCallbackMessage = 3025;
const UINT TrayIconId = 5000;

// Adds (NIM_ADD) or deletes (NIM_DELETE) the icon; returns what Shell_NotifyIcon returns.
BOOL NotifyTrayIcon(HWND dialog, DWORD operation, UINT id, HICON icon);

// Icon 103, loaded anew for every call of NotifyTrayIcon.
HICON LoadTrayIcon();
