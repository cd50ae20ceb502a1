// Serial communication: the records, event bits and functions of the platform's serial
// model, and the control requests they send to a serial driver.
#pragma once

#include "fileapi.h"
#include "windef.h"

// DCB codes
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
// The value 1 means one and a half stop bits; a single stop bit is 0, so a plain count must not be
// stored in StopBits.
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
// DTR and RTS modes are numbers rather than flags. Each must fit the two-bit field that holds it
// in DCB, which RTS_CONTROL_TOGGLE (3) already fills.
#define DTR_CONTROL_DISABLE 0x00
#define DTR_CONTROL_ENABLE 0x01
#define DTR_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_DISABLE 0x00
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

// Each constant equals its rate in bits per second, so BaudRate can be compared with plain
// numbers.
#define CBR_110 110
#define CBR_300 300
#define CBR_600 600
#define CBR_1200 1200
#define CBR_2400 2400
#define CBR_4800 4800
#define CBR_9600 9600
#define CBR_14400 14400
#define CBR_19200 19200
#define CBR_38400 38400
#define CBR_56000 56000
#define CBR_57600 57600
#define CBR_115200 115200
#define CBR_128000 128000
#define CBR_256000 256000

#ifndef RC_INVOKED
// The bit fields add up to exactly 32 bits and share one DWORD. Adding a flag means taking its
// width from fDummy2, or every later field moves.
typedef struct _DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
} DCB, *LPDCB;

// All times are in milliseconds. A total limit is the multiplier times the requested bytes plus
// the constant: a read of 100 bytes with multiplier 2 and constant 50 may take 250 ms.
typedef struct _COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

// Seven one-bit flags and 25 reserved bits fill the first DWORD; the two queue counts follow in
// bytes.
typedef struct _COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
} COMSTAT, *LPCOMSTAT;

// Joins the two results that ClearCommError hands back separately, the error bits and the COMSTAT,
// in one record of 4 + 12 = 16 bytes.
typedef struct _SERIAL_DEV_STATUS {
    DWORD Errors;
    COMSTAT ComStat;
} SERIAL_DEV_STATUS, *PSERIAL_DEV_STATUS;

typedef struct _SERIAL_QUEUE_SIZES {
    DWORD cbInQueue;
    DWORD cbOutQueue;
} SERIAL_QUEUE_SIZES, *PSERIAL_QUEUE_SIZES;

// The fields before wcProvChar take 60 bytes and its one WCHAR brings them to 62; alignment to
// four bytes pads the record to 64.
typedef struct _COMMPROP {
    WORD wPacketLength;
    WORD wPacketVersion;
    DWORD dwServiceMask;
    DWORD dwReserved1;
    DWORD dwMaxTxQueue;
    DWORD dwMaxRxQueue;
    DWORD dwMaxBaud;
    DWORD dwProvSubType;
    DWORD dwProvCapabilities;
    DWORD dwSettableParams;
    DWORD dwSettableBaud;
    WORD wSettableData;
    WORD wSettableStopParity;
    DWORD dwCurrentTxQueue;
    DWORD dwCurrentRxQueue;
    DWORD dwProvSpec1;
    DWORD dwProvSpec2;
    WCHAR wcProvChar[1];
} COMMPROP, *LPCOMMPROP;

// These sizes pin the layout callers and drivers exchange as raw bytes, so a changed type or field
// order that alters a size stops the build.
static_assert(sizeof(DCB) == 28);
static_assert(sizeof(COMMTIMEOUTS) == 20);
static_assert(sizeof(COMSTAT) == 12);
static_assert(sizeof(SERIAL_DEV_STATUS) == 16);
static_assert(sizeof(SERIAL_QUEUE_SIZES) == 8);
static_assert(sizeof(COMMPROP) == 64);
#endif

// Port events
#define EV_RXCHAR 0x0001u
// Event bits combine into the mask given to SetCommMask: EV_CTS | EV_DSR is 0x0018.
#define EV_RXFLAG 0x0002u
#define EV_TXEMPTY 0x0004u
#define EV_CTS 0x0008u
#define EV_DSR 0x0010u
#define EV_RLSD 0x0020u
#define EV_BREAK 0x0040u
#define EV_ERR 0x0080u
#define EV_RING 0x0100u

// ClearCommError errors
#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
// A break has a different bit here than among the port events (0x0010 against EV_BREAK's 0x0040),
// so the two sets must not be mixed.
#define CE_BREAK 0x0010u

// PurgeComm flags
#define PURGE_TXABORT 0x0001u
// The ABORT bits end pending operations, while the CLEAR bits discard buffered bytes. Dropping
// both input and output data takes 0x0004 | 0x0008 = 0x000C.
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// EscapeCommFunction codes
#define SETXOFF 1
// These codes are plain numbers, one per EscapeCommFunction call, and cannot be combined with OR.
// The sequence skips 7.
#define SETXON 2
#define SETRTS 3
#define CLRRTS 4
#define SETDTR 5
#define CLRDTR 6
#define SETBREAK 8
#define CLRBREAK 9
#define SETIR 10
#define CLRIR 11

// COMMPROP values
#define SP_SERIALCOMM 0x00000001u
#define PST_RS232 0x00000001u
#define BAUD_USER 0x10000000u
#define PCF_PARITY_CHECK 0x0008u
#define PCF_TOTALTIMEOUTS 0x0040u
// The SP_ bits from here on belong in dwSettableParams and tell which settings can be changed;
// SP_SERIALCOMM above is a service bit for dwServiceMask.
#define SP_PARITY 0x0001u
#define SP_BAUD 0x0002u
#define SP_DATABITS 0x0004u
#define SP_STOPBITS 0x0008u
#define SP_HANDSHAKING 0x0010u
#define SP_PARITY_CHECK 0x0020u
#define DATABITS_7 0x0004u
#define DATABITS_8 0x0008u
// Stop bits use the low byte and parities the high byte, because both share wSettableStopParity.
// One stop bit with no parity is 0x0001 | 0x0100 = 0x0101. These are capability bits, not the
// values DCB stores.
#define STOPBITS_10 0x0001u
#define STOPBITS_15 0x0002u
#define STOPBITS_20 0x0004u
#define PARITY_NONE 0x0100u
#define PARITY_ODD 0x0200u
#define PARITY_EVEN 0x0400u
#define PARITY_MARK 0x0800u
#define PARITY_SPACE 0x1000u

// Control requests of a serial driver: 0x1B0000 + function x 4
#define FILE_DEVICE_SERIAL_PORT 0x0000001Bu
#define METHOD_BUFFERED 0
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
// Packs the device type from bit 16 up, the access in bits 14 and 15, the function in bits 2 to 13
// and the method in the lowest two. Nothing is masked, so an oversized argument spills into its
// neighbour.
#define CTL_CODE(deviceType, function, method, access)                                             \
    (((deviceType) << 16) | ((access) << 14) | ((function) << 2) | (method))

// With buffered method and any access both zero, only the function number varies, and consecutive
// functions lie 4 apart: function 1 gives 0x001B0004.
#define IOCTL_SERIAL_SET_BREAK_ON 0x001B0004u
#define IOCTL_SERIAL_SET_BREAK_OFF 0x001B0008u
#define IOCTL_SERIAL_SET_DTR 0x001B000Cu
#define IOCTL_SERIAL_CLR_DTR 0x001B0010u
#define IOCTL_SERIAL_SET_RTS 0x001B0014u
#define IOCTL_SERIAL_CLR_RTS 0x001B0018u
#define IOCTL_SERIAL_SET_XOFF 0x001B001Cu
#define IOCTL_SERIAL_SET_XON 0x001B0020u
#define IOCTL_SERIAL_GET_WAIT_MASK 0x001B0024u
#define IOCTL_SERIAL_SET_WAIT_MASK 0x001B0028u
#define IOCTL_SERIAL_WAIT_ON_MASK 0x001B002Cu
#define IOCTL_SERIAL_GET_COMMSTATUS 0x001B0030u
#define IOCTL_SERIAL_GET_MODEMSTATUS 0x001B0034u
#define IOCTL_SERIAL_GET_PROPERTIES 0x001B0038u
#define IOCTL_SERIAL_SET_TIMEOUTS 0x001B003Cu
#define IOCTL_SERIAL_GET_TIMEOUTS 0x001B0040u
#define IOCTL_SERIAL_PURGE 0x001B0044u
#define IOCTL_SERIAL_SET_QUEUE_SIZE 0x001B0048u
#define IOCTL_SERIAL_IMMEDIATE_CHAR 0x001B004Cu
#define IOCTL_SERIAL_GET_DCB 0x001B0050u
#define IOCTL_SERIAL_SET_DCB 0x001B0054u
#define IOCTL_SERIAL_ENABLE_IR 0x001B0058u
#define IOCTL_SERIAL_DISABLE_IR 0x001B005Cu

#ifndef RC_INVOKED
// Checks the literal list against the macro at its last entry: 23 x 4 = 92 = 0x5C, added to
// 0x001B0000.
static_assert(CTL_CODE(FILE_DEVICE_SERIAL_PORT, 23, METHOD_BUFFERED, FILE_ANY_ACCESS) ==
              IOCTL_SERIAL_DISABLE_IR);

WINBASEAPI BOOL WINAPI SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
WINBASEAPI BOOL WINAPI GetCommState(HANDLE file, LPDCB dcb);
WINBASEAPI BOOL WINAPI SetCommState(HANDLE file, LPDCB dcb);
WINBASEAPI BOOL WINAPI GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
WINBASEAPI BOOL WINAPI SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
WINBASEAPI BOOL WINAPI SetCommMask(HANDLE file, DWORD eventMask);
WINBASEAPI BOOL WINAPI GetCommMask(HANDLE file, LPDWORD eventMask);
// The mask is an output here, receiving the events that occurred, whereas SetCommMask takes the
// events to watch for.
WINBASEAPI BOOL WINAPI WaitCommEvent(HANDLE file, LPDWORD eventMask, LPOVERLAPPED overlapped);
WINBASEAPI BOOL WINAPI PurgeComm(HANDLE file, DWORD flags);
WINBASEAPI BOOL WINAPI ClearCommError(HANDLE file, LPDWORD errors, LPCOMSTAT status);
WINBASEAPI BOOL WINAPI GetCommModemStatus(HANDLE file, LPDWORD modemStatus);
WINBASEAPI BOOL WINAPI GetCommProperties(HANDLE file, LPCOMMPROP properties);
WINBASEAPI BOOL WINAPI EscapeCommFunction(HANDLE file, DWORD function);
WINBASEAPI BOOL WINAPI SetCommBreak(HANDLE file);
WINBASEAPI BOOL WINAPI ClearCommBreak(HANDLE file);
WINBASEAPI BOOL WINAPI TransmitCommChar(HANDLE file, char character);
#endif
