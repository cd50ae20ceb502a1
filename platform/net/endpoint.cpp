/*
 * Splits the text of an address into host and port, checks both, and writes an address back as
 * text. ParseEndpoint first decides between the bracketed, the HOST:PORT and the bare port form;
 * all three then pass the same checks, host before port, so a text with both wrong is reported for
 * its host. `why` is written only on failure.
 */
#include "net/endpoint.h"

#include "kernel/number_text.h"

namespace platform::net {
namespace {

// The digit test stops signs and blanks, such as "+80", before the number is parsed.
bool ParsePort(std::string_view text, uint16_t& port) {
    return text.find_first_not_of("0123456789") == std::string_view::npos &&
           ParseNumber(text, uint16_t{1}, uint16_t{65535}, port) == NumberCheck::Valid;
}

// Names and numeric addresses only: nothing that a resolver or a log line could take for
// something else.
bool PlausibleHost(std::string_view host, bool bracketed) {
    if (host.empty() || host.size() > 253) {
        return false;
    }
    for (char c : host) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '-' || c == '_';
        // Inside brackets an IPv6 address, possibly with a zone ("fe80::1%eth0").
        bool inBrackets = bracketed && (c == ':' || c == '%');
        if (!plain && !inBrackets) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string_view defaultHost,
                                      std::string& why) {
    Endpoint endpoint;
    std::string_view host;
    std::string_view port = text;
    bool bracketed = false;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        // The size test must come before text[close + 1] is read; "[::1]" ends at the bracket and
        // is refused here.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            why = "has an IPv6 address without \"]:PORT\"";
            return std::nullopt;
        }
        // For "[::1]:80" `close` is 4, so the host is the three characters from 1 and the port
        // starts at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        bracketed = true;
    } else if (size_t colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // The split was at the last colon, so "::1:80" leaves "::1", which still has one.
        if (host.find(':') != std::string_view::npos) {
            why = "has an IPv6 address that is not in brackets";
            return std::nullopt;
        }
    } else if (defaultHost.empty()) {
        why = "has no host (HOST:PORT)";
        return std::nullopt;
    } else {
        // `bracketed` stays false, so a default host with a colon in it does not pass the check
        // below.
        host = defaultHost;
    }
    if (!PlausibleHost(host, bracketed)) {
        why = "has no usable host name or address";
        return std::nullopt;
    }
    if (!ParsePort(port, endpoint.port)) {
        why = "has no port number from 1 to 65535";
        return std::nullopt;
    }
    // `host` is only a view into the caller's text, hence the copy.
    endpoint.host = std::string(host);
    return endpoint;
}

std::string FormatEndpoint(const Endpoint& endpoint) {
    // Only an IPv6 address has a colon in its host; the brackets keep its last group apart from
    // the port.
    bool ipv6 = endpoint.host.find(':') != std::string::npos;
    std::string host = ipv6 ? "[" + endpoint.host + "]" : endpoint.host;
    return host + ":" + std::to_string(endpoint.port);
}

} // namespace platform::net
