/*
 * Turns the raw bytes of a request head into an HttpRequest in two stages. RequestHeadLength finds
 * where the head ends, and ParseRequestHead then cuts exactly that piece into lines, the first
 * going to ParseRequestLine and the others to ParseField. Names are lowered while parsing, so
 * Field can compare exactly, and IsWebSocketRequest relies on that. Nothing is decoded: a percent
 * escape in the target stays as it was sent.
 */
#include "display/web/http_request.h"

#include <algorithm>

namespace platform::display::web {

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view HeadEnd = "\r\n\r\n";

// Lowers ASCII letters by hand, so the process's locale cannot change how field names compare.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCase(std::string_view text) {
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
    return lowered;
}

// Strips blanks and tabs at both ends; text made only of them gives an empty view.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// RFC 9110's token characters, which field names and methods are made of.
bool IsToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

// Visible characters only: no controls, no blanks, nothing above ASCII.
bool IsVisible(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// `wanted` must be in lower case, because only the list's items are lowered. For "keep-alive,
// Upgrade" the first item fails, the rest is " Upgrade", and trimming and lowering it matches
// "upgrade". A missing field, passed as null, holds no token.
bool HasToken(const std::string* list, std::string_view wanted) {
    if (list == nullptr) {
        return false;
    }
    std::string_view rest = *list;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (LowerCase(Trimmed(rest.substr(0, comma))) == wanted) {
            return true;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

bool ParseRequestLine(std::string_view line, HttpRequest& request, std::string& problem) {
    const size_t firstBlank = line.find(' ');
    // Without a first blank the second search is skipped, since npos + 1 would wrap to 0 and
    // search from the start.
    const size_t secondBlank =
        firstBlank == std::string_view::npos ? firstBlank : line.find(' ', firstBlank + 1);
    if (secondBlank == std::string_view::npos) {
        problem = "the request line is not METHOD TARGET VERSION";
        return false;
    }
    const std::string_view method = line.substr(0, firstBlank);
    const std::string_view target = line.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    const std::string_view version = line.substr(secondBlank + 1);
    if (!IsToken(method)) {
        problem = "the method is not a word";
        return false;
    }
    // A third blank in the line ends up inside `version`, so this comparison refuses it too.
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        problem = "the version is not HTTP/1.0 or HTTP/1.1";
        return false;
    }
    if (target.empty() || target.front() != '/' || !IsVisible(target)) {
        problem = "the target is not a path";
        return false;
    }
    // "/novnc/core/rfb.js?v=2" gives the path "/novnc/core/rfb.js" and the query "v=2". Without a
    // question mark, substr(0, npos) keeps the whole target as the path.
    const size_t question = target.find('?');
    request.method = method;
    request.path = target.substr(0, question);
    request.query = question == std::string_view::npos ? "" : target.substr(question + 1);
    return true;
}

bool ParseField(std::string_view line, HttpRequest& request, std::string& problem) {
    // The first colon splits the line, so "Host: localhost:6080" keeps its port in the value. A
    // blank before the colon, or at the start of a folded line, makes the name no token and is
    // refused.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || !IsToken(line.substr(0, colon))) {
        problem = "a header line is not NAME: VALUE";
        return false;
    }
    const std::string_view value = Trimmed(line.substr(colon + 1));
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return (c < ' ' && c != '\t') || c == 0x7F; })) {
        problem = "a header value holds control characters";
        return false;
    }
    request.fields.emplace_back(LowerCase(line.substr(0, colon)), std::string(value));
    return true;
}

} // namespace

// The pointer refers into `fields`, so it is good only while the request lives and its fields are
// not changed.
const std::string* HttpRequest::Field(std::string_view name) const {
    for (const auto& [fieldName, value] : fields) {
        if (fieldName == name) {
            return &value;
        }
    }
    return nullptr;
}

size_t RequestHeadLength(std::string_view bytes) {
    // For "GET / HTTP/1.0" the blank line's bytes start at offset 14, so the length is 18.
    const size_t end = bytes.find(HeadEnd);
    return end == std::string_view::npos ? 0 : end + HeadEnd.size();
}

bool ParseRequestHead(std::string_view head, HttpRequest& request, std::string& problem) {
    if (head.size() > MaxRequestHeadBytes) {
        problem = "the request head is too long";
        return false;
    }
    if (head.size() < HeadEnd.size() || head.substr(head.size() - HeadEnd.size()) != HeadEnd) {
        problem = "the request head does not end with a blank line";
        return false;
    }
    // Filled apart from `request`, so the caller's object stays untouched when a later line fails.
    HttpRequest parsed;
    // Dropping only the last line end leaves each line, the final one included, with its own CRLF.
    // The search below therefore finds one each time, and the loop ends when `rest` is empty.
    std::string_view rest = head.substr(0, head.size() - LineEnd.size());
    bool first = true;
    while (!rest.empty()) {
        const size_t end = rest.find(LineEnd);
        const std::string_view line = rest.substr(0, end);
        rest = rest.substr(end + LineEnd.size());
        // A lone CR or LF inside a line is refused, so nobody reading the same head by looser
        // rules could see different lines in it.
        if (line.find_first_of("\r\n") != std::string_view::npos) {
            problem = "a line ends without a carriage return and line feed";
            return false;
        }
        const bool parsedLine =
            first ? ParseRequestLine(line, parsed, problem) : ParseField(line, parsed, problem);
        if (!parsedLine) {
            return false;
        }
        first = false;
    }
    request = std::move(parsed);
    return true;
}

bool IsWebSocketRequest(const HttpRequest& request) {
    return HasToken(request.Field("upgrade"), "websocket") &&
           HasToken(request.Field("connection"), "upgrade");
}

} // namespace platform::display::web
