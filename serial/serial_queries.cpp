// Reading back a serial device's settings. Each query reads the device's current DCB.
// The diagnostics, their numbers and languages too, are the device's own: keep them.
#include "serial.h"

namespace {

// Zero cannot mark a failure, because NOPARITY, ONESTOPBIT and FlowControlNone are all 0.
const LONG QueryFailed = -1;

} // namespace

// The caller's dcb may be uninitialised, since ReadLineSettings clears it and sets its length
// first. On a closed port it stays untouched, so callers must leave on false without using it.
bool CSerial::ReadSettingsForQuery(DCB& dcb, LPCWSTR notOpenDiagnostic, LPCWSTR failedDiagnostic) {
    lastError = 0;
    if (handle == nullptr) {
        FailNotOpen(notOpenDiagnostic);
        return false;
    }
    if (!ReadLineSettings(dcb)) {
        FailPlatformCall(failedDiagnostic);
        return false;
    }
    return true;
}

LONG CSerial::QueryBaudRate() {
    DCB dcb;
    if (!ReadSettingsForQuery(dcb, TEXT("Error: Dispositivo no abierto\n"),
                              TEXT("Error: No se pudo obtener DCB\n"))) {
        return QueryFailed;
    }
    return static_cast<LONG>(dcb.BaudRate);
}

LONG CSerial::QueryDataBits() {
    DCB dcb;
    if (!ReadSettingsForQuery(dcb, TEXT("Error: Dispositivo no abierto\n"),
                              TEXT("E#1 - No se puede obtener la estructura DCB\n"))) {
        return QueryFailed;
    }
    return dcb.ByteSize;
}

LONG CSerial::QueryParity() {
    DCB dcb;
    if (!ReadSettingsForQuery(dcb, TEXT("E#5 - Dispositivo no abierto\n"),
                              TEXT("E#2 - No se puede obtener la estructura DCB\n"))) {
        return QueryFailed;
    }
    // A parity code means nothing while parity checking is off.
    return dcb.fParity ? dcb.Parity : NOPARITY;
}

LONG CSerial::QueryStopBits() {
    DCB dcb;
    if (!ReadSettingsForQuery(dcb, TEXT("Device is not opened\n"),
                              TEXT("Unable to obtain DCB information\n"))) {
        return QueryFailed;
    }
    // This is the platform's code, not a number of bits: 0 is one stop bit, 1 is one and a half, 2
    // is two.
    return dcb.StopBits;
}

LONG CSerial::QueryFlowControl() {
    DCB dcb;
    if (!ReadSettingsForQuery(dcb, TEXT("Device is not opened\n"),
                              TEXT("Unable to obtain DCB information\n"))) {
        return QueryFailed;
    }
    // Hardware wins if both kinds are set. Each mode needs its full pair, so RTS handshake without
    // DTR handshake, and without XON/XOFF, reads as FlowControlNone.
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE && dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) {
        return FlowControlHardware;
    }
    if (dcb.fOutX && dcb.fInX) {
        return FlowControlSoftware;
    }
    return FlowControlNone;
}

// Answers from the mask SetEventMask last set successfully, without asking the device. A 0 may be
// an empty mask or a closed port; lastError tells them apart.
DWORD CSerial::QueryEventMask() {
    lastError = 0;
    if (handle == nullptr) {
        FailNotOpen(TEXT("Error: Dispositivo no abierto\n"));
        return 0;
    }
    return eventMask;
}

DWORD CSerial::QueryEventCharacter() {
    DCB dcb;
    if (!ReadSettingsForQuery(dcb, TEXT("Device is not opened\n"),
                              TEXT("Unable to obtain DCB information\n"))) {
        return 0;
    }
    // EvtChar is a char, which may be signed; without the cast, 0xFF could widen to 0xFFFFFFFF
    // instead of 255.
    return static_cast<BYTE>(dcb.EvtChar);
}
