#include "display/web/request_rules.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace platform::display::web {

namespace {

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return text;
}

// "name:port", "[v6]:port" or a bare name, without its port.
std::string HostName(const std::string& authority) {
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.rfind(':'));
}

bool IsLoopbackName(const std::string& authority) {
    const std::string name = LowerCase(HostName(authority));
    if (name == "localhost" || name == "[::1]") {
        return true;
    }
    in_addr ipv4{};
    return inet_pton(AF_INET, name.c_str(), &ipv4) == 1 && (ntohl(ipv4.s_addr) >> 24) == 127;
}

// The "host[:port]" of an origin "scheme://host[:port]"; empty for anything else ("null").
std::string OriginAuthority(const std::string& origin) {
    const size_t scheme = origin.find("://");
    if (scheme == std::string::npos) {
        return {};
    }
    const std::string authority = origin.substr(scheme + 3);
    return authority.find('/') == std::string::npos ? authority : std::string();
}

// A value from the request as a reason shows it, on one line of standard error: the parser
// let no control characters through but tabs, which become blanks, and a long one is cut.
std::string Shown(const std::string* value) {
    constexpr size_t Longest = 100;
    if (value == nullptr) {
        return "nothing";
    }
    std::string shown = value->size() > Longest ? value->substr(0, Longest) + "..." : *value;
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    return shown;
}

} // namespace

RequestVerdict CheckRequest(const HttpRequest& request, bool webSocket, bool loopbackNamesOnly) {
    const std::string* host = request.Field("host");
    if (host == nullptr || host->empty()) {
        return RequestVerdict::NoHost;
    }
    if (loopbackNamesOnly && !IsLoopbackName(*host)) {
        return RequestVerdict::ForeignName;
    }
    if (webSocket) {
        // Browsers always send Origin with a WebSocket; a program without one is no page.
        const std::string* origin = request.Field("origin");
        if (origin != nullptr && LowerCase(OriginAuthority(*origin)) != LowerCase(*host)) {
            return RequestVerdict::ForeignOrigin;
        }
    }
    return RequestVerdict::Allowed;
}

std::string DescribeVerdict(RequestVerdict verdict, const HttpRequest& request) {
    const std::string* host = request.Field("host");
    const std::string* origin = request.Field("origin");
    switch (verdict) {
    case RequestVerdict::Allowed:
        return "allowed";
    case RequestVerdict::NoHost:
        return "the request names no host";
    case RequestVerdict::ForeignName:
        return "it asked for " + Shown(host) +
               ", not this machine's own name (without a password only localhost and "
               "127.0.0.1 are answered)";
    case RequestVerdict::ForeignOrigin:
        return "a page from " + Shown(origin) + " tried to open the screen of " + Shown(host);
    }
    return {};
}

} // namespace platform::display::web
