// One opener of a network source: the platform's serial requests served over a TCP
// connection, a UDP listener or a broker's subscription (see OpenMqttPort), made when the
// port is opened (at START) and closed with it. Line settings are kept and change nothing,
// as the network has no rate; every wait is a poll() on the source and on the call's abort
// eventfd, so closing or aborting always ends it.
//
// A source whose stream ends (a TCP server closed the connection or restarted, a broker went
// away) is a device that went away and is waited for, as an unplugged receiver is: the port
// stays open, its reads find nothing, and a thread of its own has the source again after a
// growing pause (see net::ReconnectPause). Only once the input wait (FORKLINE_INPUT_WAIT) has
// passed do the reads fail, at once when it is 0.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "hostio/event_fd.h"
#include "kernel/input_wait.h"
#include "ports/netsource/net_source.h"
#include "ports/netsource/tcp_source.h"
#include "ports/serial/carried_bytes.h"
#include "ports/serial/input_presence.h"
#include "ports/serial/serial_port_base.h"

namespace platform::ports {

struct NetSourceOptions {
    std::string portName; // "COM2", for the status board and the lines about a loss
    kernel::InputWait wait;
    std::chrono::milliseconds connectLimit = TcpSource::DefaultConnectLimit; // of a TCP source
};

// One try to have a lost source again, given up when `abortFd` turns readable; null with
// `why` set when it failed. Empty for a source that cannot be lost (a UDP listener).
using SourceRedial = std::function<std::unique_ptr<NetSource>(int abortFd, std::string& why)>;

class NetSourcePort final : public SerialPortBase {
public:
    // `hostPath` is the FORKLINE_PORTS value, "tcp:HOST:PORT" or "udp:[ADDRESS:]PORT". A
    // source that cannot be had says so on standard error, naming the address and the
    // reason, and fails with ERROR_DEV_NOT_EXIST (nobody there), ERROR_TIMEOUT (no answer),
    // ERROR_DEVICE_IN_USE (the port is taken) or ERROR_BAD_NETPATH (no such address).
    static std::unique_ptr<SerialPort> Open(const std::string& hostPath,
                                            const NetSourceOptions& options, DWORD& error);
    // Unnamed, waiting for a lost source as FORKLINE_INPUT_WAIT says.
    static std::unique_ptr<SerialPort> Open(const std::string& hostPath, DWORD& error);
    // The same with a connect limit of the caller's choice.
    static std::unique_ptr<SerialPort> Open(const std::string& hostPath,
                                            std::chrono::milliseconds connectLimit, DWORD& error);

    // Serves `source`, which `device` names on the status board and in the lines about a
    // loss ("tcp 192.168.1.20:10110"); after a loss `redial` has it again. Null with `error`
    // set when no thread can be made to wait for it.
    static std::unique_ptr<SerialPort> Serve(std::unique_ptr<NetSource> source, std::string device,
                                             SourceRedial redial, const NetSourceOptions& options,
                                             DWORD& error);

    NetSourcePort(std::unique_ptr<NetSource> source, std::string device, SourceRedial redial,
                  const NetSourceOptions& options);
    ~NetSourcePort() override;

    // False when the thread that reconnects could not be made.
    bool Usable() const;

    PortResult Write(std::span<const BYTE> bytes) override;
    PortResult GetState(DCB& dcb) override;
    PortResult SetState(const DCB& dcb) override;
    PortResult Purge(DWORD flags) override;
    PortResult GetStatus(SERIAL_DEV_STATUS& status) override;
    PortResult GetModemStatus(DWORD& modemStatus) override;
    PortResult ControlLine(DWORD request) override;

private:
    // The source the port reads now; null while it is lost.
    std::shared_ptr<NetSource> Source();
    // Whether the loss of the source is waited for.
    bool WaitsForSource() const;
    // Gives up a source that has ended: what came before is still read first, from the
    // port's own store. Called with lock_.
    void TakeDownLocked();
    // Bytes read while the source is lost, or nothing once its reads fail. Called with lock_.
    std::optional<size_t> LostReadLocked() const;

    // The reconnection (source_reconnect.cpp): waits for `source` to end, then tries to have
    // it again until it is back, the port closes or the wait is over. It holds the source it
    // waits on itself: a reader may take it down first.
    void Watch(std::shared_ptr<NetSource> source);
    // Waits for the end of `source`; false when the port closed first.
    bool AwaitEnd(const std::shared_ptr<NetSource>& source);
    // One try to have the source again; null with `why` set when it did not.
    std::shared_ptr<NetSource> Reconnect(std::string& why);
    void ComeBack(std::shared_ptr<NetSource> source);
    void GiveUp();

    // Waits until the socket reports `events` (or its end), the time passes or the waiter
    // is aborted.
    Readiness WaitFor(const NetSource& source, short events, const Waiter& waiter,
                      std::optional<PortClock::time_point> until);
    std::optional<size_t> TakeAvailable(std::span<BYTE> buffer) override;
    Readiness WaitForBytes(const Waiter& waiter,
                           std::optional<PortClock::time_point> until) override;
    std::optional<size_t> BytesAvailable() override;
    Readiness WaitForMaskEvent(const Waiter& waiter, DWORD mask) override;

    const SourceRedial redial_;
    InputPresence presence_;
    hostio::EventFd closing_; // ends the watch and its try to reconnect
    // Readable exactly while the port is not waiting for its source: one is up, or the wait
    // is over. A read or an event wait of a lost source sleeps on it.
    hostio::EventFd settled_;

    std::mutex lock_; // guards everything below
    std::shared_ptr<NetSource> source_;
    CarriedBytes carried_; // came before the source ended, not yet read
    bool givenUp_ = false;
    DCB dcb_;

    std::thread watch_;
};

} // namespace platform::ports
