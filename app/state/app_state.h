// The program's process-wide state, shared by the dialog thread and the relay thread. There
// is no lock: the three events order the threads' steps (see StartStopSplitter and
// RelayThreadMain).
#pragma once

#include <atomic>

#include <windows.h>

#include "port_list.h"

struct AppState {
    HANDLE stopEvent;
    DWORD keepAwakeTimer;
    HANDLE stoppedEvent;
    HWND foundWindow;
    DWORD windowFound;
    HINSTANCE instanceHandle;
    HANDLE relayThread;
    HANDLE startedEvent;
    DWORD dialogHidden;
    // Written by both threads: the relay when its start-up ends or a run fails, the dialog
    // when it asks for a stop. A failing relay and a STOP may write it at the same moment.
    std::atomic<BYTE> running;
    PortList candidatePorts;
    PortList outputPorts;
    PortList inputPorts;
};

// The two choices remembered from one run to the next; -1 means "not chosen yet".
struct Settings {
    LONG inputPort = -1;
    LONG baudIndex = -1;
};

extern AppState appState;
extern Settings settings;

// The product's name: the caption of its message boxes and what a second instance looks for
// in window titles.
inline constexpr WCHAR ProductName[] = TEXT("Forkline");
