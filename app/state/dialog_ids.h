// Identifiers of the program's resources, controls and private messages.
#pragma once

#include <windows.h>

const int AboutDialogId = 107;
const int PortraitDialogId = 108;
const int LandscapeDialogId = 109;
const int ProgramIconId = 101;
const int TrayIconResourceId = 103;

const int OkButtonId = 1;
const int ExitButtonId = 2;
const int InputPortBoxId = 1002;
const int BaudRateBoxId = 1004;
const int OutputListId = 1006;
const int CandidateBoxId = 1007;
const int AddButtonId = 1008;
const int DeleteButtonId = 1009;
const int StartStopButtonId = 1010;
const int AboutButtonId = 1016;

// The notification icon's callback message and identifier; a second instance posts the same
// message to hand over to the first.
const UINT TrayCallbackMessage = 3025;
const UINT TrayIconId = 5000;
