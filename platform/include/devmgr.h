// The device manager: activating stream-interface drivers from their registry keys.
#pragma once

#include "windef.h"

#ifndef RC_INVOKED
typedef struct _REGINI {
    LPCWSTR lpszVal;
    LPBYTE pData;
    DWORD dwLen;
    DWORD dwType;
} REGINI, *LPCREGINI;

WINBASEAPI HANDLE WINAPI ActivateDeviceEx(LPCWSTR activeKey, LPCVOID regEnts, DWORD regEntCount,
                                          LPVOID deviceParameter);
WINBASEAPI BOOL WINAPI DeactivateDevice(HANDLE device);
#endif

// Sent by the device manager to every open handle of a process that ends.
#define FILE_DEVICE_PSL 0x00000103u
#define IOCTL_PSL_NOTIFY 0x010303FFu
