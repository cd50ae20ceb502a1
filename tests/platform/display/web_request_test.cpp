// What the web page's listener makes of a browser's request: the head, whether it opens a
// WebSocket, and whether it may be answered at all.
#include <gtest/gtest.h>

#include <string>

#include "display/web/http_request.h"
#include "display/web/request_rules.h"

namespace {

using platform::display::web::CheckRequest;
using platform::display::web::DescribeVerdict;
using platform::display::web::HttpRequest;
using platform::display::web::IsWebSocketRequest;
using platform::display::web::ParseRequestHead;
using platform::display::web::RequestHeadLength;
using platform::display::web::RequestVerdict;

// Parses a head that the test expects to be valid. An ASSERT cannot be used in a function that
// returns a value, so a refused head is recorded as a failure and the test goes on with whatever
// the request then holds.
HttpRequest Parsed(const std::string& head) {
    HttpRequest request;
    std::string problem;
    EXPECT_TRUE(ParseRequestHead(head, request, problem)) << head << ": " << problem;
    return request;
}

// A length of 0 means that more bytes are needed. Otherwise it counts the blank line but nothing
// behind it: 14 bytes of request line and two line ends make 18, and a 7-byte Host field with its
// line end makes 27, leaving "GET /next" out.
TEST(RequestHead, IsWholeOnlyThroughTheBlankLine) {
    const std::pair<const char*, size_t> cases[] = {
        {"", 0},
        {"GET / HTTP/1.1\r\nHost: a\r\n", 0},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", 0},
        {"GET / HTTP/1.1\r\n\r\n", 18},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nGET /next", 27},
        {"GET / HTTP/1.1\n\n", 0}, // bare line feeds end no head of ours
    };
    for (const auto& [bytes, length] : cases) {
        EXPECT_EQ(RequestHeadLength(bytes), length) << bytes;
    }
}

TEST(RequestHead, ReadsTheRequestLineAndTheFieldsAsSent) {
    // The target is split at the question mark, which belongs to neither half. Spaces and tabs
    // around a value are dropped while those inside stay, so "  a b \t" becomes "a b". Field names
    // match in any case, so Host and HOST are the same field sent twice.
    const HttpRequest request =
        Parsed("GET /novnc/core/rfb.js?v=1 HTTP/1.1\r\nHost: 127.0.0.1:5800\r\n"
               "X-Empty:\r\nUser-Agent:  a b \t\r\nHOST: second\r\n\r\n");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/novnc/core/rfb.js");
    EXPECT_EQ(request.query, "v=1");
    // Field returns null for a field that was not sent, so this has to stop the test before the
    // next line dereferences it.
    ASSERT_NE(request.Field("host"), nullptr);
    EXPECT_EQ(*request.Field("host"), "127.0.0.1:5800") << "the first of a repeated field";
    EXPECT_EQ(*request.Field("user-agent"), "a b");
    // A field sent without a value is an empty string, which callers can tell from the null of a
    // field that was not sent.
    EXPECT_EQ(*request.Field("x-empty"), "");
    EXPECT_EQ(request.Field("origin"), nullptr);
}

TEST(RequestHead, RefusesWhatNoBrowserSendsWithTheReason) {
    // Each head is paired with a word its error must contain. "GET / x HTTP/1.1" is refused for
    // its version because "x HTTP/1.1" follows the second space. A line that starts with a space,
    // once a way to continue the line before, is not accepted as a field. The last head lacks its
    // blank line, so the parser has to notice that itself and not rely on RequestHeadLength having
    // been asked first.
    const std::pair<const char*, const char*> cases[] = {
        {"\r\n\r\n", "request line"},
        {"GET /\r\n\r\n", "request line"},
        {"GET / HTTP/2\r\n\r\n", "version"},
        {"GET http://host/ HTTP/1.1\r\n\r\n", "target"},
        {"GET / x HTTP/1.1\r\n\r\n", "version"},
        {"GET /a\x01 HTTP/1.1\r\n\r\n", "target"},
        {"G(T / HTTP/1.1\r\n\r\n", "method"},
        {"GET / HTTP/1.1\r\nNo colon\r\n\r\n", "NAME: VALUE"},
        {"GET / HTTP/1.1\r\n Folded: line\r\n\r\n", "NAME: VALUE"},
        {"GET / HTTP/1.1\r\nA: b\x1b[31m\r\n\r\n", "control characters"},
        {"GET / HTTP/1.1\r\nA: b\nC: d\r\n\r\n", "carriage return"},
        {"GET / HTTP/1.1\r\nHost: a\r\n", "blank line"},
    };
    for (const auto& [head, reason] : cases) {
        HttpRequest request;
        request.method = "untouched";
        std::string problem;
        EXPECT_FALSE(ParseRequestHead(head, request, problem)) << head;
        EXPECT_NE(problem.find(reason), std::string::npos) << head << ": " << problem;
        EXPECT_EQ(request.method, "untouched") << "a refused head leaves the request as it was";
    }
    HttpRequest request;
    std::string problem;
    // Apart from its 9000-byte value this head is well formed, so only its size can be the reason
    // for the refusal.
    const std::string huge = "GET / HTTP/1.1\r\nA: " + std::string(9000, 'a') + "\r\n\r\n";
    EXPECT_FALSE(ParseRequestHead(huge, request, problem));
    EXPECT_NE(problem.find("too long"), std::string::npos) << problem;
}

TEST(RequestHead, AWebSocketIsAskedForByBothFieldsInAnyCaseAndList) {
    // Both fields are lists separated by commas, and a whole entry has to match: "h2c, websocket"
    // counts, while "websockets" and "Upgraded" do not, although they begin with the right word.
    const std::pair<const char*, bool> cases[] = {
        {"Upgrade: websocket\r\nConnection: Upgrade\r\n", true},
        {"Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n", true},
        {"upgrade: h2c, websocket\r\nconnection: upgrade\r\n", true},
        {"Upgrade: websocket\r\n", false},
        {"Connection: Upgrade\r\n", false},
        {"Upgrade: websockets\r\nConnection: Upgrade\r\n", false},
        {"Upgrade: websocket\r\nConnection: Upgraded\r\n", false},
    };
    for (const auto& [fields, webSocket] : cases) {
        // The fields in the table carry their own line ends, so the one added here is the blank
        // line that ends the head.
        const HttpRequest request =
            Parsed(std::string("GET /websockify HTTP/1.1\r\n") + fields + "\r\n");
        EXPECT_EQ(IsWebSocketRequest(request), webSocket) << fields;
    }
}

// Any web site's page may make the browser ask this listener for anything: a WebSocket
// comes only from the page it served, and without a password only requests for this
// machine's own names are answered, whatever a name of another site resolves to.
TEST(RequestRules, AWebSocketNeedsThePagesOwnOriginAndWithoutAPasswordALoopbackName) {
    struct Case {
        const char* host;
        const char* origin; // null: none sent
        bool webSocket;
        bool loopbackNamesOnly;
        RequestVerdict verdict;
    };
    const Case cases[] = {
        {"127.0.0.1:5800", "http://127.0.0.1:5800", true, true, RequestVerdict::Allowed},
        {"LOCALHOST:5800", "http://localhost:5800", true, true, RequestVerdict::Allowed},
        {"[::1]:5800", "http://[::1]:5800", true, true, RequestVerdict::Allowed},
        {"127.8.9.10", nullptr, false, true, RequestVerdict::Allowed},
        {"127.0.0.1:5800", nullptr, true, true, RequestVerdict::Allowed},
        {"box.example:5800", "https://box.example:5800", true, false, RequestVerdict::Allowed},
        {"box.example:5800", nullptr, false, false, RequestVerdict::Allowed},
        {"", nullptr, false, false, RequestVerdict::NoHost},
        {"evil.example:5800", "http://evil.example:5800", true, true, RequestVerdict::ForeignName},
        {"evil.example:5800", nullptr, false, true, RequestVerdict::ForeignName},
        {"127.0.0.1.evil.example:5800", nullptr, false, true, RequestVerdict::ForeignName},
        {"128.0.0.1:5800", nullptr, false, true, RequestVerdict::ForeignName},
        {"127.0.0.1:5800", "http://evil.example", true, true, RequestVerdict::ForeignOrigin},
        {"127.0.0.1:5800", "http://127.0.0.1:8080", true, true, RequestVerdict::ForeignOrigin},
        {"127.0.0.1:5800", "null", true, true, RequestVerdict::ForeignOrigin},
        {"127.0.0.1:5800", "http://127.0.0.1:5800/path", true, true, RequestVerdict::ForeignOrigin},
        {"box.example:5800", "http://evil.example", true, false, RequestVerdict::ForeignOrigin},
        // The page itself may be fetched from anywhere; only the WebSocket carries the screen.
        {"127.0.0.1:5800", "http://evil.example", false, true, RequestVerdict::Allowed},
    };
    for (const Case& item : cases) {
        std::string head = "GET /websockify HTTP/1.1\r\n";
        // An empty host in the table leaves the field out altogether, so the NoHost case covers a
        // missing Host and not one with an empty value.
        if (*item.host != '\0') {
            head += std::string("Host: ") + item.host + "\r\n";
        }
        if (item.origin != nullptr) {
            head += std::string("Origin: ") + item.origin + "\r\n";
        }
        EXPECT_EQ(CheckRequest(Parsed(head + "\r\n"), item.webSocket, item.loopbackNamesOnly),
                  item.verdict)
            << item.host << " " << (item.origin ? item.origin : "-") << " webSocket "
            << item.webSocket << " loopbackNamesOnly " << item.loopbackNamesOnly;
    }
}

// The fuzzer found a Host of tabs (HTTP allows them in a value) quoted, tabs and all, into
// the refusal's line on standard error; and a long one would fill a journal's line.
TEST(RequestRules, ARefusalsReasonIsOneShortLineWhateverTheRequestHeld) {
    // Parsing trims the tabs at both ends but keeps the one inside the value. The reason must show
    // that one as a space, giving "evil .example".
    const HttpRequest tabs = Parsed("GET / HTTP/1.1\r\nHost:\t\tevil\t.example\t\r\n\r\n");
    const std::string reason = DescribeVerdict(RequestVerdict::ForeignName, tabs);
    EXPECT_EQ(reason.find('\t'), std::string::npos) << reason;
    EXPECT_NE(reason.find("evil .example"), std::string::npos) << reason;

    // The Host is a loopback name, so the Origin is the only thing wrong with this request. It is
    // over 5000 bytes long, and the reason has to stay under 300 however much of it is quoted.
    const HttpRequest huge = Parsed("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://" +
                                    std::string(5000, 'a') + "\r\n\r\n");
    EXPECT_LT(DescribeVerdict(RequestVerdict::ForeignOrigin, huge).size(), 300u);
}

} // namespace
