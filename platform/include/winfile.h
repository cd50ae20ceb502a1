// Files of the device by name: moving (renaming) and deleting.
#pragma once

#include "windef.h"

#ifndef RC_INVOKED
// Renames a file inside the device. As on the device, an existing file of the new name is
// not replaced: the call fails with ERROR_ALREADY_EXISTS.
WINBASEAPI BOOL WINAPI MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR fileName);
#endif
