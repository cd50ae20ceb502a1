// What a network source port reads: a TCP connection to a server that sends the stream, or
// a UDP socket that datagrams arrive on. Every call is non-blocking and safe from any
// thread; the port waits on Fd() itself, so a close or an abort always ends its wait.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <windows.h>

namespace platform::ports {

class NetSource {
public:
    virtual ~NetSource() = default;

    // The socket, to poll() for POLLIN and POLLRDHUP.
    virtual int Fd() const = 0;
    // Bytes taken at once (possibly 0), or nothing once the stream has ended; bytes that
    // arrived before the end are still handed over first.
    virtual std::optional<size_t> Take(std::span<BYTE> buffer) = 0;
    // How many bytes can be taken now, or nothing once the stream has ended.
    virtual std::optional<size_t> Waiting() = 0;
    // Drops what has arrived so far.
    virtual void Discard() = 0;
    // Bytes sent at once (possibly 0: no room now), or nothing once the stream has ended.
    virtual std::optional<size_t> Send(std::span<const BYTE> bytes) = 0;
    // A connection that is still up: the port's carrier.
    virtual bool Connected() const = 0;
    // Why the stream ended, once Take or Waiting found its end; empty before, and for a
    // source that has none.
    virtual std::string EndReason() const = 0;
};

} // namespace platform::ports
