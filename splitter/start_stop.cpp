#include "start_stop.h"

#include <ctype.h>
#include <stdio.h>

#include "app_state.h"
#include "relay_thread.h"
#include "resource.h"

namespace {

// Room for "COM" and a port number typed into the input box, terminator included.
const int TypedPortSize = 10;

// How long the dialog waits for a relay that has announced its end to be gone.
const DWORD RelayExitWait = 5000;

void ShowWarning(LPCWSTR text) {
    MessageBoxW(nullptr, text, ProductName, MB_OK | MB_ICONWARNING);
}

void CloseAndClear(HANDLE& handle) {
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// Nothing uses these once the relay thread has ended or reported its stop.
void ReleaseRunHandles() {
    CloseAndClear(appState.stopEvent);
    CloseAndClear(appState.relayThread);
}

void KillKeepAwakeTimer() {
    if (appState.keepAwakeTimer != 0) {
        KillTimer(nullptr, appState.keepAwakeTimer);
        appState.keepAwakeTimer = 0;
    }
}

void ShowIdle(HWND dialog) {
    SetWindowTextW(GetDlgItem(dialog, IDC_START_STOP), TEXT("START SPLITTER"));
    EnablePortControls(dialog, TRUE);
}

// A port typed as "COMx" (any case); a number outside 0 to 9 keeps the port held before.
bool TakeTypedInputPort(HWND box) {
    WCHAR typed[TypedPortSize] = {};
    GetWindowTextW(box, typed, TypedPortSize);
    for (int i = 0; i < 3 && typed[i] != 0; ++i) {
        typed[i] = towupper(typed[i]);
    }
    int port = 0;
    if (swscanf(typed, TEXT("COM%d"), &port) != 1) {
        ShowWarning(TEXT("Please, choose a serial port from the list or enter manually one COMx"));
        return false;
    }
    if (port >= 0 && port <= 9) {
        settings.inputPort = port;
    }
    return true;
}

bool TakeInputPort(HWND dialog) {
    HWND box = GetDlgItem(dialog, IDC_INPUT_PORT);
    LRESULT count = SendMessageW(box, CB_GETCOUNT, 0, 0);
    LRESULT selected = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR) {
        return TakeTypedInputPort(box);
    }
    if (count <= 0 || selected < 0 ||
        static_cast<size_t>(selected) >= appState.inputPorts.Count()) {
        return false;
    }
    settings.inputPort = appState.inputPorts.At(static_cast<size_t>(selected));
    return true;
}

bool TakeBaudIndex(HWND dialog) {
    HWND box = GetDlgItem(dialog, IDC_BAUD_RATE);
    LRESULT count = SendMessageW(box, CB_GETCOUNT, 0, 0);
    LRESULT selected = SendMessageW(box, CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR || count <= 0) {
        return false;
    }
    settings.baudIndex = static_cast<LONG>(selected);
    return true;
}

// A run whose relay ended by itself may not have been cleaned up yet when START comes.
void FinishEndedRun() {
    if (appState.relayThread == nullptr) {
        return;
    }
    WaitForSingleObject(appState.relayThread, RelayExitWait);
    KillKeepAwakeTimer();
    ReleaseRunHandles();
}

// Creates the events and the relay thread; false (with everything released) when any of
// them cannot be created.
bool LaunchRelay(HWND dialog) {
    appState.stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    appState.startedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (appState.stopEvent != nullptr && appState.startedEvent != nullptr) {
        appState.relayThread = CreateThread(nullptr, 0, RelayThreadMain, dialog, 0, nullptr);
    }
    if (appState.relayThread == nullptr) {
        CloseAndClear(appState.startedEvent);
        ReleaseRunHandles();
        return false;
    }
    return true;
}

// Waits for the end of the relay's start-up, or for the relay thread to end without
// reporting it; true when the start-up was reported.
bool AwaitStartup() {
    HANDLE waits[2] = {appState.startedEvent, appState.relayThread};
    DWORD result = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    CloseAndClear(appState.startedEvent);
    return result == WAIT_OBJECT_0;
}

void Start(HWND dialog) {
    if (!TakeInputPort(dialog) || !TakeBaudIndex(dialog) || appState.outputPorts.IsEmpty()) {
        return;
    }
    FinishEndedRun();
    HWND button = GetDlgItem(dialog, IDC_START_STOP);
    EnableWindow(button, FALSE);
    EnablePortControls(dialog, FALSE);

    bool launched = LaunchRelay(dialog);
    bool reported = launched && AwaitStartup();
    if (!launched || !reported) {
        appState.running = 0;
        ShowWarning(TEXT("Unable to start the splitter"));
    }
    if (appState.running != 0) {
        appState.keepAwakeTimer =
            static_cast<DWORD>(SetTimer(nullptr, 0, KeepAwakePeriod, KeepAwakeTimerProc));
        SetWindowTextW(button, TEXT("STOP SPLITTER"));
    } else {
        // The relay thread has shown why; it is gone or about to be.
        EnablePortControls(dialog, TRUE);
        if (launched) {
            WaitForSingleObject(appState.relayThread, RelayExitWait);
        }
        ReleaseRunHandles();
    }
    EnableWindow(button, TRUE);
}

// Waits for the relay's stop report, or for the thread's end when it was already failing and
// will never report a stop.
void AwaitStop() {
    HANDLE waits[2];
    DWORD count = 0;
    if (appState.stoppedEvent != nullptr) {
        waits[count++] = appState.stoppedEvent;
    }
    waits[count++] = appState.relayThread;
    WaitForMultipleObjects(count, waits, FALSE, INFINITE);
}

} // namespace

void StopSplitter(HWND dialog) {
    if (appState.running == 0) {
        return;
    }
    KillKeepAwakeTimer();
    // Stored before the stop request, so the relay finds it when it sees the request.
    appState.stoppedEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EventModify(appState.stopEvent, EVENT_SET);
    appState.running = 0;
    AwaitStop();
    CloseAndClear(appState.stoppedEvent);
    ReleaseRunHandles();
    ShowIdle(dialog);
}

void StartStopSplitter(HWND dialog) {
    if (appState.running != 0) {
        StopSplitter(dialog);
    } else {
        Start(dialog);
    }
}

void RelayRunEnded(HWND dialog) {
    // Only a run that ended by itself leaves a thread behind with running at 0; a message
    // that arrives after a STOP or during a newer run is stale.
    if (appState.running != 0 || appState.relayThread == nullptr) {
        return;
    }
    FinishEndedRun();
    ShowIdle(dialog);
}

void EnablePortControls(HWND dialog, BOOL enable) {
    const int controls[] = {IDC_BAUD_RATE, IDC_INPUT_PORT, IDC_CANDIDATE_PORT,
                            IDC_ADD,       IDC_DELETE,     IDC_OUTPUT_LIST,
                            IDCANCEL};
    for (int id : controls) {
        EnableWindow(GetDlgItem(dialog, id), enable);
    }
}

void CALLBACK KeepAwakeTimerProc(HWND window, UINT message, UINT_PTR timerId, DWORD time) {
    SystemIdleTimerReset();
}
