// The shell's set-up shared by the program's dialogs: full screen, the title bar's OK button,
// the input panel down.
#pragma once

#include <windows.h>

void InitFullScreenDialog(HWND dialog);
