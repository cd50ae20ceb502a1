// The bridge's side of a published port: its own opener of the device, the port's second
// one, held only while a host program has the pty open. Every call but Wake and Interrupt
// comes from one thread of the bridge, so the device never sees two of them at once (a
// wait for data while a write waits for room is refused by a serial driver).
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

    // Blocks until the device has bytes for the host and hands over at most buffer.size()
    // of them (0 bytes: woken with nothing, call again). Nothing: the connection was
    // interrupted or failed.
    virtual std::optional<size_t> Receive(std::span<uint8_t> buffer) = 0;
    // Bytes from the host to the device, waiting a short bounded time at most; what the
    // device does not take in that time is dropped. Returns how many it took.
    virtual size_t Send(std::span<const uint8_t> bytes) = 0;
    // From any thread: ends a Receive that is blocked now with 0 bytes, so the bridge's
    // thread can Send. A wake that finds no Receive blocked may be lost; the caller repeats
    // it until its request was seen.
    virtual void Wake() = 0;
    // From any thread: the host program went away; ends a blocked Receive with nothing, as
    // the end of an opener's process does, and every later one too.
    virtual void Interrupt() = 0;
};

class PortConnector {
public:
    virtual ~PortConnector() = default;
    // Null when the device cannot be opened now.
    virtual std::unique_ptr<PortConnection> Connect() = 0;
};

} // namespace platform::publish
