// The published ports' network side for the program's whole life: a TCP server for each
// FORKLINE_TCP entry and a UDP sender for each FORKLINE_UDP entry. They are made when the
// program starts, so clients can connect before the first run and stay connected through
// STOP and START, and closed when it ends. An entry that cannot be had is said on
// standard error and left out; the rest of the program runs as without it. Each keeps its
// line on the status board: "tcp.COMn listen=ADDRESS:PORT clients=N" (see TcpPortServer)
// and "udp.COMn to=ADDRESS:PORT".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

#include "publish/network/status_lines.h"
#include "publish/network/tcp_port_server.h"
#include "publish/network/udp_port_sender.h"

namespace platform::publish {

// What one port has on the network; all null for a port that is on no list.
struct PortNetwork {
    TcpPortServer* tcp = nullptr;
    UdpPortSender* udp = nullptr;
    StreamSink* mqtt = nullptr; // its broker's publisher (see MqttPorts)

    // Consumers that take everything at once and never pace the stream.
    bool HasUnpaced() const { return udp != nullptr || mqtt != nullptr; }
};

class NetworkPorts {
public:
    NetworkPorts(std::string_view tcpSetting, std::string_view udpSetting,
                 const TcpServeLimits& limits = {}, StatusLines statusLines = {});
    // Disconnects every TCP client, closes every socket and takes the lines away.
    ~NetworkPorts();
    NetworkPorts(const NetworkPorts&) = delete;
    NetworkPorts& operator=(const NetworkPorts&) = delete;

    // For port `index`, n of "COMn:".
    PortNetwork For(uint32_t index) const;

private:
    const StatusLines statusLines_;
    std::map<uint32_t, std::unique_ptr<TcpPortServer>> tcp_;
    std::map<uint32_t, std::unique_ptr<UdpPortSender>> udp_;
};

} // namespace platform::publish
