// Changing a serial device's line settings, flow control, event mask and read behaviour.
// Nothing is cached: every change reads the device's current settings first and writes the
// whole record back, so the fields an operation does not name keep the device's values.
#include "serial.h"

namespace {

// The DCB flags each flow-control mode sets, by mode; every other flag keeps its value.
struct FlowControlFlagSet {
    DWORD outxCtsFlow;
    DWORD outxDsrFlow;
    DWORD dtrControl;
    DWORD rtsControl;
    DWORD outX;
    DWORD inX;
};

const FlowControlFlagSet FlowControlFlags[] = {
    // FlowControlNone
    {0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 0, 0},
    // FlowControlHardware
    {1, 1, DTR_CONTROL_HANDSHAKE, RTS_CONTROL_HANDSHAKE, 0, 0},
    // FlowControlSoftware
    {0, 0, DTR_CONTROL_DISABLE, RTS_CONTROL_DISABLE, 1, 1},
};

} // namespace

BOOL CSerial::ReadLineSettings(DCB& dcb) {
    dcb = DCB{};
    dcb.DCBlength = sizeof(DCB);
    return GetCommState(handle, &dcb);
}

LONG CSerial::ConfigureLine(DWORD baudRate, BYTE dataBits, BYTE parity, BYTE stopBits) {
    lastError = 0;
    if (handle == nullptr) {
        return FailNotOpen(nullptr);
    }
    DCB dcb;
    if (!ReadLineSettings(dcb)) {
        return FailPlatformCall(nullptr);
    }
    dcb.BaudRate = baudRate;
    dcb.ByteSize = dataBits;
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.fParity = parity != NOPARITY ? 1 : 0;
    if (!SetCommState(handle, &dcb)) {
        return FailPlatformCall(nullptr);
    }
    return lastError;
}

LONG CSerial::SetEventCharacter(BYTE character, bool addToMask) {
    lastError = 0;
    if (handle == nullptr) {
        return FailNotOpen(nullptr);
    }
    DCB dcb;
    if (!ReadLineSettings(dcb)) {
        return FailPlatformCall(nullptr);
    }
    dcb.EvtChar = static_cast<char>(character);
    if (addToMask) {
        // Leaves the mask step's code in lastError; it is the result unless the DCB write
        // below fails.
        SetEventMask(QueryEventMask() | EV_RXFLAG);
    }
    if (!SetCommState(handle, &dcb)) {
        return FailPlatformCall(nullptr);
    }
    return lastError;
}

LONG CSerial::SetEventMask(DWORD mask) {
    lastError = 0;
    if (handle == nullptr) {
        return FailNotOpen(TEXT("Error: Dispositivo no disponible\n"));
    }
    if (!SetCommMask(handle, mask)) {
        return FailPlatformCall(TEXT("Error: No se pudo ajustar la máscara de eventos\n"));
    }
    eventMask = mask;
    return lastError;
}

LONG CSerial::WaitForEvent(LPOVERLAPPED overlapped, DWORD timeout) {
    CheckSyncArguments(overlapped, timeout);
    lastError = 0;
    if (handle == nullptr) {
        return FailNotOpen(TEXT("Error: Dispositivo no disponible\n"));
    }
    if (!WaitCommEvent(handle, &lastEvents, nullptr)) {
        return FailPlatformCall(nullptr);
    }
    return lastError;
}

LONG CSerial::SetFlowControl(DWORD mode) {
    lastError = 0;
    if (handle == nullptr) {
        return FailNotOpen(nullptr);
    }
    DCB dcb;
    if (!ReadLineSettings(dcb)) {
        return FailPlatformCall(nullptr);
    }
    if (mode >= sizeof(FlowControlFlags) / sizeof(FlowControlFlags[0])) {
        lastError = E_INVALIDARG;
        return lastError;
    }
    const FlowControlFlagSet& flags = FlowControlFlags[mode];
    dcb.fOutxCtsFlow = flags.outxCtsFlow;
    dcb.fOutxDsrFlow = flags.outxDsrFlow;
    dcb.fDtrControl = flags.dtrControl;
    dcb.fRtsControl = flags.rtsControl;
    dcb.fOutX = flags.outX;
    dcb.fInX = flags.inX;
    if (!SetCommState(handle, &dcb)) {
        return FailPlatformCall(nullptr);
    }
    return lastError;
}

LONG CSerial::SetReadMode(DWORD mode) {
    lastError = 0;
    if (handle == nullptr) {
        return FailNotOpen(nullptr);
    }
    COMMTIMEOUTS timeouts{};
    if (!GetCommTimeouts(handle, &timeouts)) {
        return FailPlatformCall(nullptr);
    }
    switch (mode) {
    case ReadModeNonBlocking:
        timeouts.ReadIntervalTimeout = MAXDWORD;
        break;
    case ReadModeBlocking:
        timeouts.ReadIntervalTimeout = 0;
        break;
    default:
        lastError = E_INVALIDARG;
        return lastError;
    }
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(handle, &timeouts)) {
        return FailPlatformCall(nullptr);
    }
    return lastError;
}
