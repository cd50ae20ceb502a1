/*
 * Opens the TCP servers and UDP senders that two settings ask for and keeps them by port index
 * until the object is destroyed. The constructor parses each setting, prints its problems and
 * tries the entries one by one; a failure is printed and costs that entry alone. For then lends
 * out pointers to what was opened, so the object must outlive those who use them.
 */
#include "publish/network/network_ports.h"

#include <cstdio>
#include <string>
#include <vector>

#include "publish/network/network_settings.h"

namespace platform::publish {
namespace {

std::vector<NetworkPortSetting> Entries(std::string_view setting, std::string_view variable) {
    std::vector<std::string> problems;
    std::vector<NetworkPortSetting> entries = ParseNetworkPorts(setting, variable, problems);
    for (const std::string& problem : problems) {
        fprintf(stderr, "%s\n", problem.c_str());
    }
    return entries;
}

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.starts_with("127.");
}

} // namespace

NetworkPorts::NetworkPorts(std::string_view tcpSetting, std::string_view udpSetting,
                           const TcpServeLimits& limits, StatusLines statusLines)
    : statusLines_(std::move(statusLines)) {
    for (const NetworkPortSetting& entry : Entries(tcpSetting, "FORKLINE_TCP")) {
        std::string name = "COM" + std::to_string(entry.index);
        std::string address = net::FormatEndpoint(entry.endpoint);
        net::SocketFailure failure;
        // The server is given statusLines_ to report through; the UDP sender below is not, so its
        // line is written and removed by this class.
        auto server = TcpPortServer::Listen(entry.endpoint, name, limits, failure, statusLines_);
        if (!server) {
            fprintf(stderr, "forkline: %s cannot be served on TCP %s: %s\n", name.c_str(),
                    address.c_str(), failure.why.c_str());
            continue;
        }
        if (!IsLoopbackHost(entry.endpoint.host)) {
            // Said once at start: NMEA over TCP has no authentication.
            fprintf(stderr,
                    "forkline: %s is served on TCP %s to anyone on the network who can reach "
                    "it\n",
                    name.c_str(), address.c_str());
        }
        tcp_[entry.index] = std::move(server);
    }
    for (const NetworkPortSetting& entry : Entries(udpSetting, "FORKLINE_UDP")) {
        std::string name = "COM" + std::to_string(entry.index);
        net::SocketFailure failure;
        auto sender = UdpPortSender::Open(entry.endpoint, name, failure);
        if (!sender) {
            fprintf(stderr, "forkline: %s cannot be sent on UDP to %s: %s\n", name.c_str(),
                    net::FormatEndpoint(entry.endpoint).c_str(), failure.why.c_str());
            continue;
        }
        udp_[entry.index] = std::move(sender);
        // The callback is optional: by default it is empty, and calling it then would throw.
        if (statusLines_) {
            statusLines_("udp." + name, "to=" + net::FormatEndpoint(entry.endpoint));
        }
    }
}

NetworkPorts::~NetworkPorts() {
    // Ends the servers here, before the UDP lines are taken away.
    tcp_.clear();
    if (statusLines_) {
        for (const auto& [index, sender] : udp_) {
            // An empty text takes the line off the board.
            statusLines_("udp.COM" + std::to_string(index), "");
        }
    }
}

// A port missing from a map leaves that pointer null, and `mqtt` stays null here because this
// class holds no brokers.
PortNetwork NetworkPorts::For(uint32_t index) const {
    PortNetwork network;
    if (auto found = tcp_.find(index); found != tcp_.end()) {
        network.tcp = found->second.get();
    }
    if (auto found = udp_.find(index); found != udp_.end()) {
        network.udp = found->second.get();
    }
    return network;
}

} // namespace platform::publish
