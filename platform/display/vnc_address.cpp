/*
 * Reads both listen settings through one routine that differs only in the setting's name and
 * default port. The result is built in a local and copied out on success, so a refused text leaves
 * the caller's address as it was. The loopback flag is set together with the host, because the
 * back end demands a password file when it is false.
 */
#include "display/vnc_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "kernel/number_text.h"

namespace platform::display {

namespace {

bool ParsePort(const std::string& text, uint16_t& port) {
    // The digit test keeps signs, spaces and hex prefixes from reaching ParseNumber.
    return text.find_first_not_of("0123456789") == std::string::npos &&
           ParseNumber(text, uint16_t{1}, uint16_t{65535}, port) == NumberCheck::Valid;
}

bool ParseHost(const std::string& text, VncAddress& address) {
    if (text == "localhost") {
        address.host = "127.0.0.1";
        address.loopback = true;
        return true;
    }
    if (text == "*") {
        address.host = "0.0.0.0";
        address.loopback = false;
        return true;
    }
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') {
        in6_addr ipv6{};
        address.host = text.substr(1, text.size() - 2);
        if (inet_pton(AF_INET6, address.host.c_str(), &ipv6) != 1) {
            return false;
        }
        address.ipv6 = true;
        address.loopback = IN6_IS_ADDR_LOOPBACK(&ipv6);
        return true;
    }
    in_addr ipv4{};
    if (inet_pton(AF_INET, text.c_str(), &ipv4) != 1) {
        return false;
    }
    address.host = text;
    address.loopback = (ntohl(ipv4.s_addr) >> 24) == 127;
    return true;
}

// `setting` names the host setting in reasons.
bool ParseAddress(const char* setting, const std::string& text, uint16_t defaultPort,
                  VncAddress& address, std::string& error) {
    VncAddress parsed;
    parsed.port = defaultPort;
    if (text.empty()) {
        address = parsed;
        return true;
    }
    // The last colon splits "[::1]:5901" correctly; an unbracketed "::1" becomes port 1 and host
    // ":", which is refused.
    const size_t colon = text.rfind(':');
    const bool barePort = colon == std::string::npos;
    const std::string portText = barePort ? text : text.substr(colon + 1);
    if (!ParsePort(portText, parsed.port)) {
        error = std::string(setting) + "=" + text + ": the port must be a number from 1 to 65535";
        return false;
    }
    // A bare port skips this and keeps the default loopback host.
    if (!barePort && !ParseHost(text.substr(0, colon), parsed)) {
        error = std::string(setting) + "=" + text +
                ": the host must be an IP address, localhost, * or [IPv6 address]";
        return false;
    }
    address = parsed;
    return true;
}

} // namespace

bool ParseVncAddress(const std::string& text, VncAddress& address, std::string& error) {
    return ParseAddress("FORKLINE_VNC", text, VncAddress{}.port, address, error);
}

bool ParseWebAddress(const std::string& text, VncAddress& address, std::string& error) {
    // Without this case "1" would be read as bare port 1.
    return ParseAddress("FORKLINE_WEB", text == "1" ? std::string() : text, DefaultWebPort, address,
                        error);
}

std::string DescribeVncAddress(const VncAddress& address) {
    const std::string host = address.ipv6 ? "[" + address.host + "]" : address.host;
    return host + ":" + std::to_string(address.port);
}

} // namespace platform::display
