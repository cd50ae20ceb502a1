// Which requests the web page's listener answers. A browser opens a WebSocket for any page
// that asks, so a WebSocket is taken only from the page this listener served (its Origin
// names the host the browser asked, Host); and while the screen needs no password, only
// requests for this machine's own names are answered, so a web site whose name an attacker
// points at 127.0.0.1 (DNS rebinding) cannot reach the screen either.
#pragma once

#include <string>

#include "display/web/http_request.h"

namespace platform::display::web {

enum class RequestVerdict {
    Allowed,
    NoHost,        // no Host field: not a browser of ours
    ForeignName,   // a Host that is not this machine's loopback name
    ForeignOrigin, // a WebSocket opened by another site's page
};

// `loopbackNamesOnly`: the listener is this machine's alone and the screen has no password.
RequestVerdict CheckRequest(const HttpRequest& request, bool webSocket, bool loopbackNamesOnly);

// Why, in a few words for a line on standard error.
std::string DescribeVerdict(RequestVerdict verdict, const HttpRequest& request);

} // namespace platform::display::web
