// Files of the device by name: moving (renaming) and deleting.
#pragma once

#include "windef.h"

// Renames a file inside the device; an existing file of the new name is replaced in one
// step, so readers see either the old or the new file, never a partial one.
WINBASEAPI BOOL WINAPI MoveFileW(LPCWSTR existingFileName, LPCWSTR newFileName);
WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR fileName);
