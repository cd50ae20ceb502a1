/*
 * Keeps two tables, devices and the openers on them, and passes each call to the SerialPort behind
 * an opener's handle. Init adds a device, Open has the stored factory make a port and links the
 * two records both ways, and Close or Deinit undoes the link. One mutex guards both tables and the
 * handle counter. Reads, writes and requests hold it only for the lookup and then run on their own
 * shared_ptr, so a blocked read does not keep another thread from closing the port.
 */
#include "ports/serial/driver_shell.h"

#include "ports/serial/serial_requests.h"

namespace platform::ports {
namespace {

constexpr DWORD TransferFailed = 0xFFFFFFFFu;

// The last error is set only on failure; a successful transfer leaves the thread's earlier code as
// it was.
DWORD TransferResult(const PortResult& result) {
    if (!result.ok) {
        SetLastError(result.error);
        return TransferFailed;
    }
    return result.bytes;
}

} // namespace

// Wraps a factory that wants only the path in the named form, so Open has one kind of call to
// make; the port name is dropped.
DriverShell::DriverShell(PortOpener opener)
    : opener_([plain = std::move(opener)](const PortAddress& address, DWORD& error) {
          return plain(address.hostPath, error);
      }) {}

DriverShell::DriverShell(NamedPortOpener opener) : opener_(std::move(opener)) {}

DWORD_PTR DriverShell::Init(std::string hostPath, std::string portName) {
    std::lock_guard guard(lock_);
    // Open draws on the same counter, so a device and an opener do not share a number: a first
    // Init gives 1 and an Open after it 2.
    DWORD_PTR handle = nextHandle_++;
    devices_[handle] = Device{PortAddress{std::move(hostPath), std::move(portName)}, 0};
    return handle;
}

BOOL DriverShell::Deinit(DWORD_PTR device) {
    std::shared_ptr<SerialPort> port;
    {
        std::lock_guard guard(lock_);
        auto found = devices_.find(device);
        if (found == devices_.end()) {
            return TRUE;
        }
        DWORD_PTR opener = found->second.opener;
        devices_.erase(found);
        // A device without an opener holds 0 here, which matches no entry because handles start at
        // 1.
        auto open = openers_.find(opener);
        if (open != openers_.end()) {
            port = std::move(open->second.port);
            openers_.erase(open);
        }
    }
    // Closed after the lock is released, so calls on other devices need not wait for it.
    if (port) {
        port->Close();
    }
    return TRUE;
}

// The lock is held while the factory runs, so two threads cannot both find the device free; other
// lookups wait until the factory returns.
DWORD_PTR DriverShell::Open(DWORD_PTR device) {
    std::lock_guard guard(lock_);
    auto found = devices_.find(device);
    if (found == devices_.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (found->second.opener != 0) {
        // A host device serves one program at a time, as a real UART does.
        SetLastError(ERROR_DEVICE_IN_USE);
        return 0;
    }
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<SerialPort> port = opener_(found->second.address, error);
    if (!port) {
        SetLastError(error);
        return 0;
    }
    // Nothing is recorded until the port exists, so a failed open leaves the device free for
    // another try.
    DWORD_PTR handle = nextHandle_++;
    openers_[handle] = Opener{device, std::move(port)};
    found->second.opener = handle;
    return handle;
}

std::shared_ptr<SerialPort> DriverShell::Find(DWORD_PTR opener) {
    std::lock_guard guard(lock_);
    auto found = openers_.find(opener);
    return found != openers_.end() ? found->second.port : nullptr;
}

// Finding and erasing happen under one lock, so of two closes racing on a handle one gets the port
// and the other gets null.
std::shared_ptr<SerialPort> DriverShell::Detach(DWORD_PTR opener) {
    std::lock_guard guard(lock_);
    auto found = openers_.find(opener);
    if (found == openers_.end()) {
        return nullptr;
    }
    std::shared_ptr<SerialPort> port = std::move(found->second.port);
    auto device = devices_.find(found->second.device);
    if (device != devices_.end()) {
        device->second.opener = 0;
    }
    openers_.erase(found);
    return port;
}

BOOL DriverShell::Close(DWORD_PTR opener) {
    std::shared_ptr<SerialPort> port = Detach(opener);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Calls still blocked in the port end now; the port itself goes with the last of them.
    port->Close();
    return TRUE;
}

DWORD DriverShell::Read(DWORD_PTR opener, LPVOID buffer, DWORD count) {
    // Tested before the handle, so a zero count succeeds even with a null buffer or an unknown
    // opener.
    if (count == 0) {
        return 0;
    }
    std::shared_ptr<SerialPort> port = Find(opener);
    if (!port || buffer == nullptr) {
        SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return TransferFailed;
    }
    return TransferResult(port->Read(std::span<BYTE>(static_cast<BYTE*>(buffer), count)));
}

DWORD DriverShell::Write(DWORD_PTR opener, LPCVOID bytes, DWORD count) {
    if (count == 0) {
        return 0;
    }
    std::shared_ptr<SerialPort> port = Find(opener);
    if (!port || bytes == nullptr) {
        SetLastError(port ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return TransferFailed;
    }
    return TransferResult(
        port->Write(std::span<const BYTE>(static_cast<const BYTE*>(bytes), count)));
}

BOOL DriverShell::IoControl(DWORD_PTR opener, DWORD code, PBYTE input, DWORD inputSize,
                            PBYTE output, DWORD outputSize, PDWORD outputCount) {
    std::shared_ptr<SerialPort> port = Find(opener);
    if (!port) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return DispatchSerialRequest(*port, code, input, inputSize, output, outputSize, outputCount);
}

} // namespace platform::ports
