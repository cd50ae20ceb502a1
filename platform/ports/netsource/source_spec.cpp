/*
 * Turns a port's host path into a SourceSpec: the prefix picks TCP or UDP and is cut off, and
 * net::ParseEndpoint reads the rest.
 */
#include "ports/netsource/source_spec.h"

namespace platform::ports {
namespace {

constexpr std::string_view TcpPrefix = "tcp:";
constexpr std::string_view UdpPrefix = "udp:";

} // namespace

// Looks at the prefix alone, so a value accepted here can still be refused by ParseSourceSpec.
bool NamesNetSource(std::string_view value) {
    return value.starts_with(TcpPrefix) || value.starts_with(UdpPrefix);
}

std::optional<SourceSpec> ParseSourceSpec(std::string_view value, std::string& why) {
    SourceSpec spec;
    std::string_view defaultHost;
    if (value.starts_with(TcpPrefix)) {
        spec.kind = SourceKind::Tcp;
        value.remove_prefix(TcpPrefix.size());
    } else if (value.starts_with(UdpPrefix)) {
        spec.kind = SourceKind::Udp;
        value.remove_prefix(UdpPrefix.size());
        // Only UDP supplies a default host: "udp:5000" leaves "5000" to parse, with UdpDefaultHost
        // as the address to fall back on.
        defaultHost = UdpDefaultHost;
    } else {
        why = "is not tcp:HOST:PORT or udp:[ADDRESS:]PORT";
        return std::nullopt;
    }
    std::optional<net::Endpoint> endpoint = net::ParseEndpoint(value, defaultHost, why);
    if (!endpoint) {
        return std::nullopt;
    }
    spec.endpoint = std::move(*endpoint);
    return spec;
}

std::string DescribeSource(const SourceSpec& spec) {
    return (spec.kind == SourceKind::Tcp ? "tcp " : "udp ") + net::FormatEndpoint(spec.endpoint);
}

} // namespace platform::ports
