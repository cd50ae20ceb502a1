// What a network source port reads: a TCP connection to a server that sends the stream, a
// UDP socket that datagrams arrive on, or a subscription to a broker's topic. Every call is
// non-blocking and safe from any thread; the port waits on Fd() itself, so a close or an
// abort always ends its wait.
#pragma once

#include <poll.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include <windows.h>

namespace platform::ports {

class NetSource {
public:
    virtual ~NetSource() = default;

    // Readable (POLLIN) while bytes wait, and once the stream has ended.
    virtual int Fd() const = 0;
    // What reports the end of the stream alone, whatever bytes wait: for a connection its
    // socket's POLLRDHUP. (POLLHUP and POLLERR come whatever is asked.)
    virtual pollfd EndEvent() const { return {Fd(), POLLRDHUP, 0}; }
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
