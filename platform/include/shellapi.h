// The notification area.
#pragma once

#include "windef.h"

#ifndef RC_INVOKED
// The device's record: 152 bytes, handles stored in 32 bits.
typedef struct _NOTIFYICONDATA {
    DWORD cbSize;
    Handle32<HWND> hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    Handle32<HICON> hIcon;
    WCHAR szTip[64];
} NOTIFYICONDATA, *PNOTIFYICONDATA;
// Six four-byte fields make 24 bytes and 64 two-byte characters make 128. A native 64-bit handle
// would break the sum.
static_assert(sizeof(NOTIFYICONDATA) == 152);
#endif

#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u
// These bits go in uFlags and tell which fields count; the NIM_ values are single-choice messages.
#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u

#ifndef RC_INVOKED
WINBASEAPI BOOL WINAPI Shell_NotifyIcon(DWORD message, PNOTIFYICONDATA data);
#endif
