// The stream-interface entry points of a built-in port driver, shared by every one (host
// serial devices, the simulator, network sources, MQTT inputs): devices and openers by
// handle, one opener per device at a time, and the calls routed to the opener's SerialPort.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ports/serial/serial_port.h"

namespace platform::ports {

// What a device serves: the key's host path, and the device's own name ("COM1") by which
// it tells the host about itself; the name is empty when the key has no index.
struct PortAddress {
    std::string hostPath;
    std::string portName;
};

// Makes the opener of a device; on failure returns null and sets `error`.
using PortOpener =
    std::function<std::unique_ptr<SerialPort>(const std::string& hostPath, DWORD& error)>;
using NamedPortOpener =
    std::function<std::unique_ptr<SerialPort>(const PortAddress& address, DWORD& error)>;

class DriverShell {
public:
    explicit DriverShell(PortOpener opener);
    explicit DriverShell(NamedPortOpener opener);

    DWORD_PTR Init(std::string hostPath, std::string portName = {});
    BOOL Deinit(DWORD_PTR device);
    DWORD_PTR Open(DWORD_PTR device);
    BOOL Close(DWORD_PTR opener);
    DWORD Read(DWORD_PTR opener, LPVOID buffer, DWORD count);
    DWORD Write(DWORD_PTR opener, LPCVOID bytes, DWORD count);
    BOOL IoControl(DWORD_PTR opener, DWORD code, PBYTE input, DWORD inputSize, PBYTE output,
                   DWORD outputSize, PDWORD outputCount);

private:
    struct Device {
        PortAddress address;
        DWORD_PTR opener = 0;
    };
    struct Opener {
        DWORD_PTR device = 0;
        std::shared_ptr<SerialPort> port;
    };

    // The opener's port, held for the length of one call, so that a close from another
    // thread never frees it under that call.
    std::shared_ptr<SerialPort> Find(DWORD_PTR opener);
    std::shared_ptr<SerialPort> Detach(DWORD_PTR opener);

    NamedPortOpener opener_;
    std::mutex lock_;
    DWORD_PTR nextHandle_ = 1;
    std::map<DWORD_PTR, Device> devices_;
    std::map<DWORD_PTR, Opener> openers_;
};

// The shell of this driver library; each library defines its own, never destroyed (the
// host's shutdown deinitialises devices from exit(), after the library's statics may be gone).
DriverShell& Shell();

} // namespace platform::ports
