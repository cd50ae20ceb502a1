// A network source as FORKLINE_PORTS names it: "tcp:HOST:PORT", a TCP client of a server
// that sends the stream, or "udp:PORT" / "udp:ADDRESS:PORT", a listener for datagrams.
// A UDP listener without an address listens on loopback only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "net/endpoint.h"

namespace platform::ports {

enum class SourceKind { Tcp, Udp };

struct NetSourceAddress {
    SourceKind kind = SourceKind::Tcp;
    net::Endpoint endpoint;
};

constexpr char UdpDefaultHost[] = "127.0.0.1";

// True when the value starts with "tcp:" or "udp:", whether or not the rest is valid.
bool NamesNetSource(std::string_view value);

// On failure `why` says what is wrong ("has no port number from 1 to 65535").
std::optional<NetSourceAddress> ParseNetSource(std::string_view value, std::string& why);

// How the input list names it: "tcp 192.168.1.20:10110", "udp 127.0.0.1:10110".
std::string DescribeSource(const NetSourceAddress& address);

} // namespace platform::ports
