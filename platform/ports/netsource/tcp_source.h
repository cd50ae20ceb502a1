// A TCP connection to a server that sends the stream (a receiver that serves it, another
// Forkline). The end of the connection, by the server or by a failure, is the end of the
// device, reported once on standard error unless its owner says it; silence is not an end,
// as a receiver may be quiet, but a peer that is gone without a word is found by keep-alive
// probes.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "net/endpoint.h"
#include "net/socket_address.h"
#include "net/unique_fd.h"
#include "ports/netsource/net_source.h"

namespace platform::ports {

class TcpSource final : public NetSource {
public:
    static constexpr std::chrono::milliseconds DefaultConnectLimit{5000};

    // Connects within `limit`, or until `abortFd` (when not -1) turns readable; null with
    // `failure` set when the server cannot be reached. `reportEnd` false leaves the report of
    // the connection's end to the caller (see EndReason).
    static std::unique_ptr<TcpSource> Connect(const net::Endpoint& endpoint, std::string name,
                                              std::chrono::milliseconds limit,
                                              net::SocketFailure& failure, int abortFd = -1,
                                              bool reportEnd = true);

    int Fd() const override { return fd_.Get(); }
    std::optional<size_t> Take(std::span<BYTE> buffer) override;
    std::optional<size_t> Waiting() override;
    void Discard() override;
    std::optional<size_t> Send(std::span<const BYTE> bytes) override;
    bool Connected() const override;
    // "the server closed the connection", "the connection failed: Connection reset by peer".
    std::string EndReason() const override;

private:
    TcpSource(net::UniqueFd fd, std::string name, bool reportEnd);

    // Marks the connection ended and says why on standard error, once. Called with lock_.
    void End(const std::string& why);
    // recv() with the connection's end noted; nothing once it has ended.
    std::optional<size_t> Receive(void* buffer, size_t size, int flags);

    const net::UniqueFd fd_;
    const std::string name_; // "tcp 192.168.1.20:10110"
    const bool reportEnd_;
    mutable std::mutex lock_; // guards ended_ and endReason_, and orders the end's report
    bool ended_ = false;
    std::string endReason_;
};

} // namespace platform::ports
