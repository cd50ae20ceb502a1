// A consumer of the stream a published port's device sends to the host. Each kind is one
// implementation (the pty's program, a TCP server's clients, UDP datagrams), and
// PortConsumers, the one a device session feeds, hands the stream on to all of a port's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::publish {

class StreamSink {
public:
    virtual ~StreamSink() = default;
    // How many bytes it takes now without blocking. 0: its reader is behind, and what it
    // cannot take is better left in the device, which keeps the oldest and drops the
    // newest when full.
    virtual size_t Room() = 0;
    // Hands over at most Room() bytes without blocking; returns how many it took (fewer
    // only when its own buffers were fuller than Room() knew: the caller keeps the rest).
    virtual size_t Deliver(std::span<const uint8_t> bytes) = 0;
    // A descriptor that turns ready (edge-triggered EPOLLOUT) when room may have come; -1
    // when the sink has none and is asked again on a short timer.
    virtual int RoomFd() const = 0;
    // The stream has ended (the port's run is over); the next bytes begin a new one. A sink
    // that holds the start of a piece it sends whole drops it.
    virtual void EndOfStream() {}
};

} // namespace platform::publish
