/*
 * Builds complete HTTP responses for the web page's listener. ServeWebPath picks the built-in
 * page, a client file or a 404, and ResponseBytes turns the resulting WebResponse into the bytes
 * to send. A client file has to pass checks on its type, its name and its folder before the disk
 * is touched. A file that cannot be read gets the same 404 as a forbidden one, so the browser is
 * not told which it was.
 */
#include "display/web/web_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace platform::display::web {

namespace {

constexpr std::string_view ClientPrefix = "/novnc/";
// The client's code and what it imports; its own application (app/) is not the page's.
constexpr std::array<std::string_view, 2> ClientParts = {"core/", "vendor/"};
// The largest file of the client is some 100 KiB.
constexpr off_t LargestFile = 4 << 20;

struct ContentType {
    std::string_view extension;
    const char* type;
};
constexpr ContentType ContentTypes[] = {
    {".js", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
};

// Doubles as a list of what may be served: null, for an extension not in the table, leads to a
// 404. The comparison is case-sensitive, so "rfb.JS" has no type.
const char* TypeOf(std::string_view name) {
    for (const ContentType& entry : ContentTypes) {
        if (name.size() > entry.extension.size() &&
            name.substr(name.size() - entry.extension.size()) == entry.extension) {
            return entry.type;
        }
    }
    return nullptr;
}

// Plain names only: letters, digits, '-', '_' and inner dots, so no "..", no hidden file,
// no escapes to decode, nothing a file system treats specially.
bool IsPlainRelativePath(std::string_view path) {
    // A trailing slash would name a folder.
    if (path.empty() || path.back() == '/') {
        return false;
    }
    // For "core/rfb.js" the first slash is at 4, giving "core"; the next search finds none, so
    // min() takes the length, 11, and gives "rfb.js". `start` is then 12 and the loop ends. Two
    // slashes in a row give an empty name, which is refused.
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = std::min(path.find('/', start), path.size());
        const std::string_view name = path.substr(start, slash - start);
        if (name.empty() || name.front() == '.' ||
            !std::all_of(name.begin(), name.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
            })) {
            return false;
        }
        start = slash + 1;
    }
    return true;
}

// The parts end in a slash, so a sibling such as "core2/x.js" does not match "core/".
bool IsClientPart(std::string_view path) {
    return std::any_of(ClientParts.begin(), ClientParts.end(),
                       [&](std::string_view part) { return path.substr(0, part.size()) == part; });
}

// The whole of a regular file, opened without following a link at its end; false for
// anything else.
bool ReadRegularFile(const std::string& path, std::string& content) {
    // O_NONBLOCK keeps the open from hanging on a named pipe, which the S_ISREG check then turns
    // away. O_NOFOLLOW guards only the last name; links in folders above it are followed.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file < 0) {
        return false;
    }
    struct stat status {};
    // Checked on the open descriptor, not the path, so the file that was examined is the one that
    // gets read.
    bool read =
        fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= LargestFile;
    if (read) {
        content.resize(static_cast<size_t>(status.st_size));
        size_t done = 0;
        while (read && done < content.size()) {
            const ssize_t got = ::read(file, content.data() + done, content.size() - done);
            // A file that shrank since fstat ends early with 0 and counts as a failure, so no body
            // goes out padded with zero bytes. Bytes added after fstat are left out.
            read = got > 0;
            done += read ? static_cast<size_t>(got) : 0;
        }
    }
    close(file);
    return read;
}

const char* StatusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    // An unlisted status is still sent with its number; add its phrase above when a new one comes
    // into use.
    default:
        return "Error";
    }
}

} // namespace

WebResponse PlainResponse(int status, const std::string& text) {
    WebResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text + "\n";
    response.cacheControl = "no-store";
    return response;
}

WebResponse ServeWebPath(std::string_view path, const std::string& clientFolder) {
    if (path == "/") {
        WebResponse page;
        page.contentType = "text/html; charset=utf-8";
        page.body = PageText();
        // The browser may keep the page but must ask again before reusing it, while client files
        // below are reused for 300 seconds.
        page.cacheControl = "no-cache";
        return page;
    }
    if (path.substr(0, ClientPrefix.size()) == ClientPrefix) {
        const std::string_view relative = path.substr(ClientPrefix.size());
        const char* type = TypeOf(relative);
        WebResponse file;
        // The order matters: reading comes last, so a path reaches the file system only after the
        // name checks. On failure `file` is dropped, with whatever was read into it.
        if (type != nullptr && IsPlainRelativePath(relative) && IsClientPart(relative) &&
            ReadRegularFile(clientFolder + "/" + std::string(relative), file.body)) {
            file.contentType = type;
            file.cacheControl = "max-age=300";
            return file;
        }
    }
    return PlainResponse(404, "Not found.");
}

std::string ResponseBytes(const WebResponse& response, bool headOnly) {
    std::string bytes =
        "HTTP/1.1 " + std::to_string(response.status) + " " + StatusText(response.status) + "\r\n";
    if (!response.contentType.empty()) {
        bytes += "Content-Type: " + response.contentType + "\r\n";
    }
    // The body's full size even when `headOnly` leaves the body out, because a HEAD answer carries
    // the fields a GET would get.
    bytes += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (!response.cacheControl.empty()) {
        bytes += "Cache-Control: " + response.cacheControl + "\r\n";
    }
    // The screen takes taps: no other site may show it in a frame of its own page.
    bytes += "X-Frame-Options: DENY\r\n"
             "Content-Security-Policy: frame-ancestors 'none'\r\n"
             "X-Content-Type-Options: nosniff\r\n"
             "Referrer-Policy: no-referrer\r\n"
             "Connection: close\r\n\r\n";
    if (!headOnly) {
        bytes += response.body;
    }
    return bytes;
}

} // namespace platform::display::web
