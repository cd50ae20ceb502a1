// Files of the device by name: moving (renaming), deleting and finding them.
#pragma once

#include "windef.h"

#define MAX_PATH 260

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u

#ifndef RC_INVOKED
// Renames a file inside the device. As on the device, an existing file of the new name is
// not replaced: the call fails with ERROR_ALREADY_EXISTS.
WINBASEAPI BOOL WINAPI MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR fileName);

// One file that a search found, with the device's layout.
typedef struct _WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwOID;
    WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *PWIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

static_assert(sizeof(WIN32_FIND_DATAW) == 560, "WIN32_FIND_DATAW has the device's layout");

// The files of one folder whose names match the last part of `fileName`, where * stands for
// any run of characters and ? for one; names compare without regard to case. The first match
// is stored in `findData`; FindNextFileW gives the others (FALSE with ERROR_NO_MORE_FILES
// after the last) and FindClose ends the search. No match gives INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder does not exist). A host file
// that is neither a regular file nor a folder (a FIFO, a socket) is listed as a system file
// of size 0, which cannot be opened.
WINBASEAPI HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
WINBASEAPI BOOL WINAPI FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData);
WINBASEAPI BOOL WINAPI FindClose(HANDLE findFile);
#endif
