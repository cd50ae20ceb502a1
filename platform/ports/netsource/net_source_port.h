// One opener of a network source: the platform's serial requests served over a TCP
// connection or a UDP listener, made when the port is opened (at START) and closed with
// it. Line settings are kept and change nothing, as the network has no rate; every wait is
// a poll() on the socket and on the call's abort eventfd, so closing or aborting always
// ends it, and a connection that ends fails the reads as an unplugged device does.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ports/netsource/net_source.h"
#include "ports/serial/serial_port_base.h"

namespace platform::ports {

class NetSourcePort final : public SerialPortBase {
public:
    // `hostPath` is the FORKLINE_PORTS value, "tcp:HOST:PORT" or "udp:[ADDRESS:]PORT". A
    // source that cannot be had says so on standard error, naming the address and the
    // reason, and fails with ERROR_DEV_NOT_EXIST (nobody there), ERROR_TIMEOUT (no answer),
    // ERROR_DEVICE_IN_USE (the port is taken) or ERROR_BAD_NETPATH (no such address).
    static std::unique_ptr<SerialPort> Open(const std::string& hostPath, DWORD& error);
    // The same with a connect limit of the caller's choice.
    static std::unique_ptr<SerialPort> Open(const std::string& hostPath,
                                            std::chrono::milliseconds connectLimit, DWORD& error);

    explicit NetSourcePort(std::unique_ptr<NetSource> source);

    PortResult Write(std::span<const BYTE> bytes) override;
    PortResult GetState(DCB& dcb) override;
    PortResult SetState(const DCB& dcb) override;
    PortResult Purge(DWORD flags) override;
    PortResult GetStatus(SERIAL_DEV_STATUS& status) override;
    PortResult GetModemStatus(DWORD& modemStatus) override;
    PortResult ControlLine(DWORD request) override;

private:
    // Waits until the socket reports `events` (or its end), the time passes or the waiter
    // is aborted.
    Readiness WaitFor(short events, const Waiter& waiter,
                      std::optional<PortClock::time_point> until);
    std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) override;
    Readiness WaitForBytes(const Waiter& waiter,
                           std::optional<PortClock::time_point> until) override;
    std::optional<size_t> BytesAvailable() override;
    Readiness WaitForMaskEvent(const Waiter& waiter, DWORD mask) override;

    const std::unique_ptr<NetSource> source_;
    std::mutex lock_; // guards dcb_
    DCB dcb_;
};

} // namespace platform::ports
