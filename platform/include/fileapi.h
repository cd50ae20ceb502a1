// Files and devices: opening by name, reading, writing and control requests.
#pragma once

#include "windef.h"

// Access rights are bits; reading and writing together is 0xC0000000.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

// Dispositions are numbers, so pass exactly one: CREATE_NEW | CREATE_ALWAYS would be 3, which is
// OPEN_EXISTING.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_NORMAL 0x00000080u
// Shares its value with GENERIC_WRITE but belongs in flagsAndAttributes, so swapped arguments
// would compile unnoticed.
#define FILE_FLAG_OVERLAPPED 0x40000000u

#ifndef RC_INVOKED
typedef struct _OVERLAPPED {
    ULONG_PTR Internal;
    ULONG_PTR InternalHigh;
    // Offset and OffsetHigh are the low and high halves of a 64-bit position: 4 GiB is Offset 0
    // with OffsetHigh 1.
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                                     LPSECURITY_ATTRIBUTES attributes, DWORD creationDisposition,
                                     DWORD flagsAndAttributes, HANDLE templateFile);
WINBASEAPI BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
                                LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite,
                                 LPDWORD bytesWritten, LPOVERLAPPED overlapped);
// Input and output sizes are in bytes; the serial control codes in commapi.h are values for
// ioControlCode.
WINBASEAPI BOOL WINAPI DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer,
                                       DWORD inBufferSize, LPVOID outBuffer, DWORD outBufferSize,
                                       LPDWORD bytesReturned, LPOVERLAPPED overlapped);
#endif
