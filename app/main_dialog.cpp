/*
 * Runs the main dialog from set-up to end: it fills the lists, passes button presses on to the
 * port and relay code, and switches between shown and hidden. OK only hides the window, and the
 * tray icon's message brings it back, with appState.dialogHidden recording which state holds.
 * Cancel and WM_CLOSE end the dialog for good, after which WinMain saves the settings.
 */
#include "main_dialog.h"

#include <stdlib.h>

#include <aygshell.h>
#include <shellapi.h>

#include "app_state.h"
#include "dialog_resource.h"
#include "full_screen_dialog.h"
#include "port_lists.h"
#include "relay_thread.h"
#include "resource.h"
#include "start_stop.h"
#include "tray_icon.h"

namespace {

INT_PTR OnInitDialog(HWND dialog) {
    InitFullScreenDialog(dialog);
    NotifyTrayIcon(dialog, NIM_ADD, TrayIconId, LoadTrayIcon());
    // The input ports must be listed before the candidates, because FillCandidatePorts skips the
    // numbers it finds in appState.inputPorts.
    FillInputPorts(dialog);
    FillBaudRates(dialog);
    FillCandidatePorts(dialog);
    if (GetDlgItem(dialog, IDC_ABOUT) == nullptr) {
        exit(0);
    }
    SetForegroundWindow(dialog);
    return TRUE;
}

// Exit and close end the dialog the same way; a running relay is stopped in order first, so
// every port is closed and every driver instance deactivated before the process ends.
void EndMainDialog(HWND dialog) {
    StopSplitter(dialog);
    NotifyTrayIcon(dialog, NIM_DELETE, TrayIconId, LoadTrayIcon());
    EndDialog(dialog, 1);
}

// The flag makes a repeated OK harmless: the window is hidden only from the shown state, 0, which
// is also the value at start-up.
void HideDialog(HWND dialog) {
    if (appState.dialogHidden == 0) {
        ShowWindow(dialog, SW_HIDE);
        appState.dialogHidden = 1;
    }
}

void ShowHiddenDialog(HWND dialog) {
    if (appState.dialogHidden == 1) {
        ShowWindow(dialog, SW_SHOW);
        SetForegroundWindow(dialog);
        appState.dialogHidden = 0;
    }
}

void OnInputBoxNotification(HWND dialog, WORD code) {
    // The input panel is up only while the input box has the focus; other notifications of the box
    // change nothing.
    if (code == CBN_SETFOCUS) {
        SHSipPreference(dialog, SIP_UP);
    } else if (code == CBN_KILLFOCUS) {
        SHSipPreference(dialog, SIP_FORCEDOWN);
    }
}

INT_PTR OnCommand(HWND dialog, WORD id, WORD code) {
    switch (id) {
    case IDOK:
        HideDialog(dialog);
        return TRUE;
    case IDCANCEL:
        EndMainDialog(dialog);
        return TRUE;
    case IDC_INPUT_PORT:
        OnInputBoxNotification(dialog, code);
        return TRUE;
    case IDC_ADD:
        OutputDebugStringW(TEXT("Add\n"));
        AddOutputPort(dialog);
        return FALSE;
    case IDC_DELETE:
        OutputDebugStringW(TEXT("Delete\n"));
        DeleteOutputPort(dialog);
        return FALSE;
    case IDC_START_STOP:
        OutputDebugStringW(TEXT("Start\\Stop\n"));
        StartStopSplitter(dialog);
        return FALSE;
    case IDC_ABOUT:
        // This call returns only when the About box has closed, since it runs its own message
        // loop.
        RunDialogResource(IDD_ABOUT, AboutDialogProc);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    case WM_CLOSE:
        EndMainDialog(dialog);
        return TRUE;
    case TrayCallbackMessage:
        // Only a tap on our icon (or a second instance's hand-over) brings the dialog back.
        if (wParam == TrayIconId && lParam == WM_LBUTTONDOWN) {
            ShowHiddenDialog(dialog);
        }
        return FALSE;
    case RelayEndedMessage:
        RelayRunEnded(dialog);
        return TRUE;
    default:
        return FALSE;
    }
}
