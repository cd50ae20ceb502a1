// What the device's SDK declares and a desktop compiler's Win32 headers lack, for the check
// of the product's sources against real Win32 headers (scripts/check-device), which
// includes this before every source. Our own text, from the platform's documented API.
//
// Wide strings: on the device, as with this compiler, WCHAR is the compiler's 2-byte wchar_t
// and TEXT("..") is L"..". The stand-in (platform/include) makes them char16_t and u"..",
// of the same width, because the host's wchar_t has 4 bytes. Code that writes WCHAR,
// LPCWSTR and TEXT() means the same on both; code that writes char16_t, u"..", or a
// function only the stand-in offers, fails here. Both builds are therefore needed.
#pragma once

#define UNICODE
#define _UNICODE
#define STRICT

// The device's WinMain takes its command line as LPWSTR; the desktop's winbase.h declares
// the LPSTR form, which is put out of the way.
#define WinMain DesktopWinMain
#include <windows.h>
#undef WinMain
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

extern "C" {

// Events: SetEvent, ResetEvent and PulseEvent are EventModify on the device.
#define EVENT_PULSE 1
#define EVENT_RESET 2
#define EVENT_SET 3
BOOL WINAPI EventModify(HANDLE event, DWORD function);

// Power
void WINAPI SystemIdleTimerReset(void);

// The device manager
HANDLE WINAPI ActivateDeviceEx(LPCWSTR activeKey, LPCVOID regEnts, DWORD regEntCount,
                               LPVOID deviceParameter);
BOOL WINAPI DeactivateDevice(HANDLE device);
#define FILE_DEVICE_PSL 0x00000103u
#define IOCTL_PSL_NOTIFY 0x010303FFu

} // extern "C"

// A serial driver's records and control requests
typedef struct _SERIAL_DEV_STATUS {
    DWORD Errors;
    COMSTAT ComStat;
} SERIAL_DEV_STATUS, *PSERIAL_DEV_STATUS;

typedef struct _SERIAL_QUEUE_SIZES {
    DWORD cbInQueue;
    DWORD cbOutQueue;
} SERIAL_QUEUE_SIZES, *PSERIAL_QUEUE_SIZES;

static_assert(sizeof(SERIAL_DEV_STATUS) == 16 && sizeof(SERIAL_QUEUE_SIZES) == 8);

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
