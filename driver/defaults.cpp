/*
 * Each filler assigns just the fields it names and leaves the others as they are, so it relies on
 * a zeroed record: CreateOpenContext passes parts of a zero-filled context, where unnamed fields
 * stay 0.
 */
#include "defaults.h"

void FillDefaultDcb(DCB& dcb) {
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_115200;
    // Win32 serial ports have no other mode than binary, so this stays 1.
    dcb.fBinary = 1;
    dcb.fTXContinueOnXoff = 1;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0x15;
    dcb.EofChar = 0x04;
    dcb.EvtChar = 0x00;
}

// A read returns at once with whatever is there; a write waits as long as it takes.
void FillDefaultTimeouts(COMMTIMEOUTS& timeouts) {
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    // With the two MAXDWORD values above, a client that raises only this constant, say to 500,
    // asks under Win32 rules for a read that waits up to 500 ms for a first byte.
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
}

void FillDefaultProperties(COMMPROP& properties) {
    properties.wPacketLength = sizeof(COMMPROP);
    properties.wPacketVersion = 1;
    properties.dwServiceMask = SP_SERIALCOMM;
    properties.dwMaxBaud = BAUD_USER;
    properties.dwProvSubType = PST_RS232;
    properties.dwProvCapabilities = PCF_PARITY_CHECK | PCF_TOTALTIMEOUTS;
    properties.dwSettableParams =
        SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
    properties.dwSettableBaud = BAUD_USER;
    properties.wSettableData = DATABITS_7 | DATABITS_8;
    properties.wSettableStopParity = STOPBITS_10 | STOPBITS_15 | STOPBITS_20 | PARITY_NONE |
                                     PARITY_ODD | PARITY_EVEN | PARITY_MARK | PARITY_SPACE;
}
