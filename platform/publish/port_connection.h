// The bridge's side of a published port: its own opener of the device, the port's second
// one, held only while a host program has the pty open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace platform::publish {

class PortConnection {
public:
    // Closes the opener.
    virtual ~PortConnection() = default;

    // Blocks until the device has bytes for the host and hands them over (0 bytes: woke
    // with nothing, call again). Nothing: the connection was interrupted or failed.
    virtual std::optional<size_t> Receive(std::span<uint8_t> buffer) = 0;
    // Bytes from the host to the device; a device that does not take them in time drops
    // them rather than stalling the bridge.
    virtual bool Send(std::span<const uint8_t> bytes) = 0;
    // The host program went away: ends a Receive blocked in another thread, as the end of
    // an opener's process does.
    virtual void Interrupt() = 0;
};

class PortConnector {
public:
    virtual ~PortConnector() = default;
    // Null when the device cannot be opened now.
    virtual std::unique_ptr<PortConnection> Connect() = 0;
};

} // namespace platform::publish
