// The program's entry point and its single-instance hand-over.
#pragma once

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// EnumWindows callback: finds the first top-level window whose title contains the text
// given as lParam.
BOOL CALLBACK MatchInstanceWindow(HWND window, LPARAM text);
