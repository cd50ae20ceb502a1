/*
 * Hands the shell one set-up request, made while a dialog handles its WM_INITDIALOG.
 */
#include "full_screen_dialog.h"

#include <aygshell.h>

void InitFullScreenDialog(HWND dialog) {
    SHINITDLGINFO info{};
    info.dwMask = SHIDIM_FLAGS;
    info.hDlg = dialog;
    info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
    SHInitDialog(&info);
}
