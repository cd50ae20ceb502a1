// What the web page's listener serves: the page itself at "/", and beside it the files of the
// browser's VNC client, Debian's noVNC, from the folder its package installs them in.
#pragma once

#include <string>
#include <string_view>

namespace platform::display::web {

inline constexpr char DebianClientFolder[] = "/usr/share/novnc";
// The client's file that the page loads; the rest are what it imports.
inline constexpr char ClientEntryFile[] = "core/rfb.js";
// Where the page's WebSocket goes, beside the page.
inline constexpr char ScreenSocketPath[] = "/websockify";

struct WebResponse {
    int status = 200;
    std::string contentType; // empty for a response without a body of its own
    std::string body;
    std::string cacheControl;
};

// The answer to GET `path`: the page, a file of the client under "/novnc/" (only the
// client's own code and the libraries it ships, only plain names, never a link out of
// `clientFolder`), or 404.
WebResponse ServeWebPath(std::string_view path, const std::string& clientFolder);

// A response with a short text of its own, for refusals (403, 404, 503, ...).
WebResponse PlainResponse(int status, const std::string& text);

// The bytes of a whole response: status line, fields, the body unless only the head was
// asked for.
std::string ResponseBytes(const WebResponse& response, bool headOnly);

// The page, as built into the program.
std::string_view PageText();

} // namespace platform::display::web
