// The Windows Mobile shell's dialog calls: full-screen sizing, the "ok" of the top bar and
// the input panel.
#include <aygshell.h>
#include <winbase.h>

#include "kernel/entry_guard.h"
#include "user/screen_layout.h"
#include "user/window_system.h"
#include <host/shell.h>

using namespace platform::user;

namespace {

// The caller holds System().lock. The screen is reported as changed only when the panel really
// switches, so repeated requests cost no redraw.
void SetInputPanelLocked(bool up) {
    WindowSystem& system = System();
    if (system.inputPanelUp != up) {
        system.inputPanelUp = up;
        ScreenChangedLocked();
    }
}

} // namespace

WINBASEAPI BOOL WINAPI SHInitDialog(PSHINITDLGINFO info) try {
    // Without SHIDIM_FLAGS in the mask, dwFlags carries no valid request, so nothing is done.
    if (info == nullptr || (info->dwMask & SHIDIM_FLAGS) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> dialog = FindWindowLocked(info->hDlg);
    if (!dialog || dialog->IsChild()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Both sizing flags have the same effect here: the dialog takes the whole work area.
    if ((info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) != 0) {
        dialog->rect = WorkArea();
    }
    if ((info->dwFlags & SHIDIF_DONEBUTTON) != 0) {
        dialog->dialog.doneButton = true;
    }
    if ((info->dwFlags & SHIDIF_SIPDOWN) != 0) {
        SetInputPanelLocked(false);
    }
    // Needed even after SetInputPanelLocked, which reports only a switch of the panel and not the
    // new rectangle or the done button.
    ScreenChangedLocked();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

// The panel's state is one flag shared by all windows. SIP_FORCEDOWN acts exactly like SIP_DOWN,
// and SIP_UNCHANGED succeeds without touching anything.
WINBASEAPI BOOL WINAPI SHSipPreference(HWND window, SIPSTATE state) try {
    std::lock_guard guard(System().lock);
    switch (state) {
    case SIP_UP:
        SetInputPanelLocked(true);
        return TRUE;
    case SIP_DOWN:
    case SIP_FORCEDOWN:
        SetInputPanelLocked(false);
        return TRUE;
    case SIP_UNCHANGED:
        return TRUE;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI BOOL WINAPI HostInputPanelUp(void) try {
    std::lock_guard guard(System().lock);
    return System().inputPanelUp ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
