// A network address as the host settings write it: "HOST:PORT", "[IPv6]:PORT", or a bare
// "PORT" where the setting has a default host. Only the text is read here; resolving it is
// left to the moment a socket is made, so a host that is down at boot is not refused then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

struct Endpoint {
    std::string host; // a name or a numeric address, without brackets
    uint16_t port = 0;
};

// `defaultHost` empty: the host is required. On failure `why` says what is wrong, in words
// that fit after the entry, e.g. "has no port number".
std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string_view defaultHost,
                                      std::string& why);

// "127.0.0.1:10110", "[::1]:10110", "gps.local:10110".
std::string FormatEndpoint(const Endpoint& endpoint);

} // namespace platform::net
