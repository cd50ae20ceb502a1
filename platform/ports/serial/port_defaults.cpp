/*
 * Builds the settings and capabilities reported for a port, each from a zeroed structure so that
 * fields not set here read as 0, and checks a requested line against what is offered.
 */
#include "ports/serial/port_defaults.h"

namespace platform::ports {

DCB DefaultDcb() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = CBR_115200;
    dcb.fBinary = 1;
    dcb.fTXContinueOnXoff = 1;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // Filled in although fOutX and fInX stay 0, so these characters control no flow until a
    // program turns that on.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = 0x15;
    dcb.EofChar = 0x04;
    return dcb;
}

COMMTIMEOUTS DefaultTimeouts() {
    COMMTIMEOUTS timeouts{};
    // Returns at once only while both read totals are 0; with a MAXDWORD multiplier and a constant
    // of 500 a read would wait up to 500 ms for its first byte.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    return timeouts;
}

COMMPROP DefaultProperties() {
    constexpr DWORD DataBits5To8 = 0x000F;
    constexpr DWORD PcfDtrDsr = 0x0001;
    constexpr DWORD PcfRtsCts = 0x0002;
    constexpr DWORD PcfXonXoff = 0x0010;
    COMMPROP properties{};
    properties.wPacketLength = sizeof(COMMPROP);
    properties.wPacketVersion = 1;
    properties.dwServiceMask = SP_SERIALCOMM;
    properties.dwMaxBaud = BAUD_USER;
    properties.dwProvSubType = PST_RS232;
    properties.dwProvCapabilities =
        PcfDtrDsr | PcfRtsCts | PcfXonXoff | PCF_PARITY_CHECK | PCF_TOTALTIMEOUTS;
    properties.dwSettableParams =
        SP_PARITY | SP_BAUD | SP_DATABITS | SP_STOPBITS | SP_HANDSHAKING | SP_PARITY_CHECK;
    properties.dwSettableBaud = BAUD_USER;
    properties.wSettableData = DataBits5To8;
    properties.wSettableStopParity = STOPBITS_10 | STOPBITS_15 | STOPBITS_20 | PARITY_NONE |
                                     PARITY_ODD | PARITY_EVEN | PARITY_MARK | PARITY_SPACE;
    return properties;
}

// Upper bounds are enough for parity and stop bits, whose constants count up from 0. Flow control
// fields are not looked at.
bool IsOfferedLine(const DCB& dcb) {
    return dcb.BaudRate != 0 && dcb.ByteSize >= 5 && dcb.ByteSize <= 8 &&
           dcb.Parity <= SPACEPARITY && dcb.StopBits <= TWOSTOPBITS;
}

} // namespace platform::ports
