// Where the VNC display listens (FORKLINE_VNC) and where it serves its web page
// (FORKLINE_WEB): "HOST:PORT", "[IPV6]:PORT" or a bare port.
#pragma once

#include <cstdint>
#include <string>

namespace platform::display {

struct VncAddress {
    std::string host = "127.0.0.1"; // an IP address as written, without brackets
    uint16_t port = 5900;
    bool ipv6 = false;
    // Only this machine can reach it: 127.0.0.0/8 or ::1.
    bool loopback = true;
};

// "" gives the default, 127.0.0.1:5900. HOST is an IPv4 address, "localhost", "*" (every
// IPv4 interface) or a bracketed IPv6 address; host names are refused, since what a name
// resolves to decides whether the screen needs a password. False, with `error` saying why,
// for anything else.
bool ParseVncAddress(const std::string& text, VncAddress& address, std::string& error);

// FORKLINE_WEB, read as FORKLINE_VNC is, but for "1", the default web address 127.0.0.1:5800.
bool ParseWebAddress(const std::string& text, VncAddress& address, std::string& error);
inline constexpr uint16_t DefaultWebPort = 5800;

// "127.0.0.1:5900" or "[::1]:5900", for messages.
std::string DescribeVncAddress(const VncAddress& address);

} // namespace platform::display
