// The Windows Mobile shell: full-screen dialogs and the input panel.
#pragma once

#include "windef.h"

#ifndef RC_INVOKED
typedef struct tagSHINITDLGINFO {
    // SHIDIM_FLAGS here marks dwFlags as filled in.
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
} SHINITDLGINFO, *PSHINITDLGINFO;
#endif

#define SHIDIM_FLAGS 0x0001u
// These are separate bits for dwFlags and combine with OR: a done button on a full-screen sized
// dialog is 0x0001 | 0x0004 = 0x0005.
#define SHIDIF_DONEBUTTON 0x0001u
#define SHIDIF_SIZEDLG 0x0002u
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004u
#define SHIDIF_SIPDOWN 0x0008u
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010u
#define SHIDIF_EMPTYMENU 0x0020u

#ifndef RC_INVOKED
typedef enum tagSIPSTATE {
    // States are consecutive numbers, not bits, and a zeroed variable means SIP_UP.
    SIP_UP = 0,
    SIP_DOWN,
    SIP_FORCEDOWN,
    SIP_UNCHANGED,
    SIP_INPUTDIALOG,
} SIPSTATE;

WINBASEAPI BOOL WINAPI SHInitDialog(PSHINITDLGINFO info);
WINBASEAPI BOOL WINAPI SHSipPreference(HWND window, SIPSTATE state);
#endif
