// One opener of the NMEA simulator: the serial requests answered as a real port would,
// with a receiver's stream paced at the DCB's rate. Writes are taken and dropped (the
// receiver has no commands). Nothing runs while nobody waits: a blocked read or event
// wait sleeps until the next byte is due.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "ports/nmeasim/paced_stream.h"
#include "ports/serial/serial_port_base.h"

namespace platform::ports {

class SimulatedPort final : public SerialPortBase {
public:
    static std::unique_ptr<SerialPort> Open(const std::string& unusedHostPath, DWORD& error);
    SimulatedPort();

    PortResult Write(std::span<const BYTE> bytes) override;
    PortResult GetState(DCB& dcb) override;
    PortResult SetState(const DCB& dcb) override;
    PortResult Purge(DWORD flags) override;
    PortResult GetStatus(SERIAL_DEV_STATUS& status) override;
    PortResult GetModemStatus(DWORD& modemStatus) override;
    PortResult ControlLine(DWORD request) override;

private:
    std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) override;
    Readiness WaitForBytes(const Waiter& waiter,
                           std::optional<PortClock::time_point> until) override;
    std::optional<size_t> BytesAvailable() override;
    Readiness WaitForMaskEvent(const Waiter& waiter, DWORD mask) override;
    // Sleeps until the stream's next byte is due, `until` passes or the waiter is aborted.
    Readiness SleepUntilNextByte(const Waiter& waiter, std::optional<PortClock::time_point> until);
    static Readiness SleepUntilAborted(const Waiter& waiter);

    std::mutex lock_; // guards everything below
    DCB dcb_;
    PacedStream stream_;
};

} // namespace platform::ports
