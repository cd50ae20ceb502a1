// The head of an HTTP request as a browser sends it for the device screen's page: the
// request line and the header fields, read without trusting any of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::display::web {

// A head longer than this is refused; a browser's GET or WebSocket request is a few hundred
// bytes.
inline constexpr size_t MaxRequestHeadBytes = 8192;

struct HttpRequest {
    std::string method;
    std::string path;  // the target without its query
    std::string query; // after "?", without it
    // Field names in lower case, values without the blanks around them, in the order sent.
    std::vector<std::pair<std::string, std::string>> fields;

    // The value of the first field of that (lower-case) name; null when there is none.
    const std::string* Field(std::string_view name) const;
};

// The length of the head in `bytes`, through the blank line that ends it; 0 while the head
// is not whole yet.
size_t RequestHeadLength(std::string_view bytes);

// False, with `problem` saying why, for anything but an HTTP/1.x request head whose target is
// a path. `head` is what RequestHeadLength measured.
bool ParseRequestHead(std::string_view head, HttpRequest& request, std::string& problem);

// A request to open a WebSocket: "Upgrade: websocket" with "Connection: upgrade" (both lists
// of tokens, any case).
bool IsWebSocketRequest(const HttpRequest& request);

} // namespace platform::display::web
