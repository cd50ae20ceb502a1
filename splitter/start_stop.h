// The START/STOP button of the main dialog: starts a relay run and waits for the end of its
// start-up, or asks a running relay to stop and waits until it has.
#pragma once

#include <windows.h>

const UINT KeepAwakePeriod = 20000;

void StartStopSplitter(HWND dialog);

// Stops a running relay in order; does nothing when none runs.
void StopSplitter(HWND dialog);

// The relay ended a run by itself (RelayEndedMessage): back to Idle.
void RelayRunEnded(HWND dialog);

// Enables or disables the controls that must not change while the relay runs.
void EnablePortControls(HWND dialog, BOOL enable);

void CALLBACK KeepAwakeTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time);
