/*
 * Splits a "tcp:" or "udp:" port value into a kind and an endpoint, and turns the pair back into
 * the text that names it in messages. The prefix decides the kind and is cut off before
 * net::ParseEndpoint reads the rest, so "udp:10110" becomes port 10110 on 127.0.0.1.
 */
#include "ports/netsource/net_source_address.h"

namespace platform::ports {
namespace {

constexpr std::string_view TcpPrefix = "tcp:";
constexpr std::string_view UdpPrefix = "udp:";

} // namespace

bool NamesNetSource(std::string_view value) {
    return value.starts_with(TcpPrefix) || value.starts_with(UdpPrefix);
}

std::optional<NetSourceAddress> ParseNetSource(std::string_view value, std::string& why) {
    NetSourceAddress address;
    // Stays empty for TCP, which has no host to fall back on.
    std::string_view defaultHost;
    if (value.starts_with(TcpPrefix)) {
        address.kind = SourceKind::Tcp;
        value.remove_prefix(TcpPrefix.size());
    } else if (value.starts_with(UdpPrefix)) {
        address.kind = SourceKind::Udp;
        value.remove_prefix(UdpPrefix.size());
        defaultHost = UdpDefaultHost;
    } else {
        why = "is not tcp:HOST:PORT or udp:[ADDRESS:]PORT";
        return std::nullopt;
    }
    std::optional<net::Endpoint> endpoint = net::ParseEndpoint(value, defaultHost, why);
    if (!endpoint) {
        return std::nullopt;
    }
    address.endpoint = std::move(*endpoint);
    return address;
}

std::string DescribeSource(const NetSourceAddress& address) {
    return (address.kind == SourceKind::Tcp ? "tcp " : "udp ") +
           net::FormatEndpoint(address.endpoint);
}

} // namespace platform::ports
