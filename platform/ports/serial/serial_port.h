// What a built-in port driver serves: the serial requests of the platform's serial model,
// one object per opener. The driver shell turns COM_Read, COM_Write and COM_IOControl into
// these calls and reports failures through the thread's last-error code.
#pragma once

#include <span>

#include <commapi.h>
#include <windows.h>

namespace platform::ports {

// The outcome of a transfer or a request: the bytes moved, or the platform's error code.
struct PortResult {
    bool ok = true;
    DWORD bytes = 0;
    DWORD error = ERROR_SUCCESS;

    static PortResult Done(DWORD bytes) { return {true, bytes, ERROR_SUCCESS}; }
    static PortResult Failed(DWORD error) { return {false, 0, error}; }
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    virtual PortResult Read(std::span<BYTE> buffer) = 0;
    virtual PortResult Write(std::span<const BYTE> bytes) = 0;

    virtual PortResult GetState(DCB& dcb) = 0;
    virtual PortResult SetState(const DCB& dcb) = 0;
    virtual PortResult GetTimeouts(COMMTIMEOUTS& timeouts) = 0;
    virtual PortResult SetTimeouts(const COMMTIMEOUTS& timeouts) = 0;

    virtual PortResult GetWaitMask(DWORD& mask) = 0;
    // Also ends a pending WaitOnMask, which then reports no events.
    virtual PortResult SetWaitMask(DWORD mask) = 0;
    virtual PortResult WaitOnMask(DWORD& events) = 0;

    virtual PortResult Purge(DWORD flags) = 0;
    virtual PortResult GetStatus(SERIAL_DEV_STATUS& status) = 0;
    virtual PortResult GetProperties(COMMPROP& properties) = 0;
    virtual PortResult GetModemStatus(DWORD& modemStatus) = 0;
    virtual PortResult SetQueueSize(DWORD inQueue, DWORD outQueue) = 0;
    // IOCTL_SERIAL_SET_DTR and the other line and break requests.
    virtual PortResult ControlLine(DWORD request) = 0;

    // Ends every call blocked on this opener (the opener's process ended).
    virtual void AbortAll() = 0;
    // The opener closed: ends every blocked call, and every call that was already on its
    // way in fails instead of blocking.
    virtual void Close() = 0;
};

} // namespace platform::ports
