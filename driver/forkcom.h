// The stream-interface entry points of the forkcom virtual serial port driver. The device
// manager looks them up by name; these seven are the only names the library exports.
#pragma once

#include <windows.h>

extern "C" {
DWORD_PTR COM_Init(LPCWSTR activeKey, LPCVOID busContext);
BOOL COM_Deinit(DWORD_PTR device);
DWORD_PTR COM_Open(DWORD_PTR device, DWORD accessCode, DWORD shareMode);
BOOL COM_Close(DWORD_PTR openContext);
DWORD COM_Read(DWORD_PTR openContext, LPVOID buffer, DWORD count);
DWORD COM_Write(DWORD_PTR openContext, LPCVOID buffer, DWORD count);
BOOL COM_IOControl(DWORD_PTR openContext, DWORD code, PBYTE input, DWORD inputLength, PBYTE output,
                   DWORD outputLength, PDWORD outputCount);
}
