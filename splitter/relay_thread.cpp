#include "relay_thread.h"

#include <stdio.h>

#include <vector>

#include "app_state.h"
#include "baud_rates.h"
#include "output_delivery.h"
#include "output_port.h"
#include "serial.h"
#include "virtual_port.h"

namespace {

const size_t MessageSize = 128;

// What a start-up or a run failed with: the message box's text and caption.
struct Failure {
    WCHAR text[MessageSize];
    LPCWSTR caption;
};

struct Run {
    std::vector<OutputPort> activeOutputs;
    Deliveries deliveries;
    CSerial input;
    BYTE buffer[RelayChunkSize];
    Failure failure;
};

enum class RunEnd { StopRequested, ReadFailed };

void Fail(Failure& failure, LPCWSTR caption, LPCWSTR format, int port = 0) {
    swprintf(failure.text, MessageSize, format, port);
    failure.caption = caption;
}

void ShowWarning(LPCWSTR text, LPCWSTR caption) {
    MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONWARNING);
}

void ActivateOutputs(Run& run) {
    for (size_t i = 0; i < appState.outputPorts.Count(); ++i) {
        BYTE port = appState.outputPorts.At(i);
        OutputPort record;
        FormatPortName(record.name, sizeof(record.name) / sizeof(record.name[0]), port);
        record.portNumber = port;
        WCHAR keyPath[VirtualPortTextSize];
        FormatVirtualPortKey(keyPath, VirtualPortTextSize, port);
        record.deviceHandle = ActivateDeviceEx(keyPath, nullptr, 0, nullptr);
        if (record.deviceHandle == nullptr) {
            // The device's own debug line, Spanish as it stands: keep it.
            OutputDebugStringW(TEXT("Fallo ActivateDeviceEx\n"));
            WCHAR text[MessageSize];
            swprintf(text, MessageSize, TEXT("Unable to create COM%d:\nPlease, choose another"),
                     port);
            ShowWarning(text, ProductName);
            continue;
        }
        // Appended while still closed: a copy of an open record would share its handle.
        run.activeOutputs.push_back(record);
    }
}

// The output's share of the slack a client that reads late finds: with the client's own
// receive queue, OutputSlackMilliseconds of the input at its line rate (10 bits a byte with
// 8 data bits, no parity and one stop bit). On a line so slow that the client's queue alone
// holds that much, the output keeps nothing.
DWORD OutputTransmitQueue(DWORD inputBaudRate) {
    const DWORD slack = inputBaudRate / 10 * OutputSlackMilliseconds / 1000;
    return slack > ClientReceiveQueue ? slack - ClientReceiveQueue : 0;
}

// Gives a late client room to catch up and bounds the wait of every write for room in the
// client's receive buffer; the read time-outs stay as they are. A port that refuses either
// still serves, only with less slack.
void BoundOutputWrites(OutputPort& output) {
    SetupComm(output.serial.handle, OutputReceiveQueue,
              OutputTransmitQueue(BaudRateForIndex(settings.baudIndex)));
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(output.serial.handle, &timeouts)) {
        return;
    }
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = OutputWriteTimeout;
    SetCommTimeouts(output.serial.handle, &timeouts);
}

bool OpenOutputs(Run& run) {
    for (OutputPort& output : run.activeOutputs) {
        if (output.serial.OpenPort(output.name, 0, 0, false) != 0) {
            Fail(run.failure, ProductName, TEXT("Unable to open COM%d:\nPlease, choose another"),
                 output.portNumber);
            return false;
        }
        if (output.serial.ConfigureLine(CBR_115200, 8, NOPARITY, ONESTOPBIT) != 0) {
            Fail(run.failure, ProductName, TEXT("Unable to setup COM%d:\nPlease, choose another"),
                 output.portNumber);
            return false;
        }
        BoundOutputWrites(output);
    }
    return true;
}

bool OpenInput(Run& run) {
    WCHAR name[VirtualPortTextSize];
    FormatPortName(name, VirtualPortTextSize, settings.inputPort);
    if (run.input.OpenPort(name, 0, 0, false) != 0) {
        Fail(run.failure, ProductName, TEXT("Unable to open input port"));
        return false;
    }
    if (run.input.ConfigureLine(BaudRateForIndex(settings.baudIndex), 8, NOPARITY, ONESTOPBIT) !=
        0) {
        Fail(run.failure, ProductName, TEXT("Unable to setup input port"));
        return false;
    }
    // OpenPort set a mask and the read mode already, unchecked; setting both again, checked
    // and in this order, is the device's own sequence, as is the caption "Test": keep them.
    if (run.input.SetEventMask(EV_RXCHAR) != 0) {
        Fail(run.failure, TEXT("Test"), TEXT("Unable to SetMask on input port"));
        return false;
    }
    if (run.input.SetReadMode(CSerial::ReadModeNonBlocking) != 0) {
        Fail(run.failure, ProductName, TEXT("Unable to setup timeouts on input port"));
        return false;
    }
    return true;
}

bool StopRequested(DWORD wait) {
    return WaitForSingleObject(appState.stopEvent, wait) != WAIT_TIMEOUT;
}

// A burst goes on while full chunks keep coming, but the stop request is looked at before
// every further read: an input that never runs dry (a network source that floods, a queue
// that a slow client keeps full) would otherwise never let the loop reach its wait.
RunEnd RelayLoop(Run& run) {
    for (;;) {
        if (StopRequested(StopPollInterval)) {
            return RunEnd::StopRequested;
        }
        for (;;) {
            DWORD count = 0;
            if (run.input.Read(run.buffer, RelayChunkSize, &count, nullptr, INFINITE) != 0) {
                Fail(run.failure, ProductName, TEXT("Error reading data from the input port"));
                return RunEnd::ReadFailed;
            }
            if (count > 0) {
                DeliverChunk(run.activeOutputs, run.deliveries, run.buffer, count);
            }
            ReportMisses(run.activeOutputs, run.deliveries);
            // A full chunk means more is waiting: read on at once, unless asked to stop.
            if (count != RelayChunkSize) {
                break;
            }
            if (StopRequested(0)) {
                return RunEnd::StopRequested;
            }
        }
    }
}

void Teardown(Run& run) {
    run.input.ClosePort();
    for (OutputPort& output : run.activeOutputs) {
        output.serial.ClosePort();
        DeactivateDevice(output.deviceHandle);
    }
    run.activeOutputs.clear();
}

void TearDownAfterFailure(Run& run, bool startupReported, HWND dialog) {
    // Shown while every port is still as it was.
    ShowWarning(run.failure.text, run.failure.caption);
    Teardown(run);
    appState.running = 0;
    if (!startupReported) {
        EventModify(appState.startedEvent, EVENT_SET);
    } else if (dialog != nullptr) {
        PostMessageW(dialog, RelayEndedMessage, 0, 0);
    }
}

} // namespace

DWORD WINAPI RelayThreadMain(LPVOID parameter) {
    HWND dialog = static_cast<HWND>(parameter);
    OutputDebugStringW(TEXT("RelayThreadMain started\n"));
    Run run;
    ActivateOutputs(run);
    if (!OpenOutputs(run) || !OpenInput(run)) {
        TearDownAfterFailure(run, false, dialog);
        return 1;
    }
    StartDeliveries(run.deliveries, run.activeOutputs.size(), BaudRateForIndex(settings.baudIndex));
    appState.running = 1;
    EventModify(appState.startedEvent, EVENT_SET);
    run.input.PurgeBuffers();

    if (RelayLoop(run) == RunEnd::ReadFailed) {
        TearDownAfterFailure(run, true, dialog);
        return 1;
    }
    Teardown(run);
    // Stored by the dialog before it signalled the stop request.
    EventModify(appState.stoppedEvent, EVENT_SET);
    return 0;
}
