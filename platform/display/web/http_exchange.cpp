/*
 * Drives one connection through a small state machine: peek at the request head, then either write
 * an answer and drain what the browser still sends, or wait while an owner decides about a
 * WebSocket. The caller polls for Events() until Deadline() and passes the result to Progress,
 * which runs one non-blocking step for the current phase. Served pages and refusals alike go out
 * through StartWriting, which sets output_, written_ and the new deadline together. HandOver and
 * Refuse belong after Step::WebSocket, and both leave the waiting phase.
 */
#include "display/web/http_exchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "display/web/request_rules.h"

namespace platform::display::web {

namespace {

// A browser sends its request at once; one that has not within this long is stalled.
constexpr auto HeadTime = std::chrono::seconds(10);
// Time for the answer to be taken: the largest file at a slow phone's pace.
constexpr auto AnswerTime = std::chrono::seconds(30);
// After the answer, time for the browser to close its side: closing with a request unread
// would reset the connection and could lose the answer's end.
constexpr auto DrainTime = std::chrono::seconds(2);

} // namespace

// `site` is kept by reference, so it must outlive the exchange. The deadline set here covers the
// whole head; bytes that arrive do not extend it.
HttpExchange::HttpExchange(int socket, std::string peer, const WebSite& site, Clock::time_point now)
    : socket_(socket), peer_(std::move(peer)), site_(site), deadline_(now + HeadTime) {}

HttpExchange::~HttpExchange() {
    if (socket_ >= 0) {
        close(socket_);
    }
}

short HttpExchange::Events() const {
    switch (phase_) {
    case Phase::ReadingHead:
    case Phase::Draining:
        return POLLIN;
    case Phase::Writing:
        return POLLOUT;
    case Phase::WaitingForOwner:
    case Phase::Closed:
        break;
    }
    // With no events asked for, poll still reports errors and hang-ups.
    return 0;
}

// Events win over the deadline: with `revents` nonzero the phase's step runs, and only a pass
// without events closes a late connection. While an owner decides, the answer stays
// Step::WebSocket whatever the time.
HttpExchange::Step HttpExchange::Progress(short revents, Clock::time_point now) {
    const bool late = now >= deadline_;
    switch (phase_) {
    case Phase::ReadingHead:
        return revents != 0 ? ReadHead(now) : late ? Close() : Step::Going;
    case Phase::Writing:
        return revents != 0 ? Write(now) : late ? Close() : Step::Going;
    case Phase::Draining:
        return revents != 0 ? Drain(now) : late ? Close() : Step::Going;
    case Phase::WaitingForOwner:
        return Step::WebSocket;
    case Phase::Closed:
        break;
    }
    return Step::Finished;
}

// The head is only looked at (MSG_PEEK): a WebSocket request must reach the VNC library
// whole. While it is not whole, the receive low-water mark makes poll wait for more instead
// of reporting the same bytes again.
HttpExchange::Step HttpExchange::ReadHead(Clock::time_point now) {
    char bytes[MaxRequestHeadBytes];
    const ssize_t got = recv(socket_, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return Step::Going;
    }
    if (got <= 0) {
        return Close();
    }
    const std::string_view seen(bytes, static_cast<size_t>(got));
    const size_t headLength = RequestHeadLength(seen);
    // The end of the head is looked for before the size is judged, so a head of exactly 8192 bytes
    // is still parsed.
    if (headLength == 0) {
        if (seen.size() >= MaxRequestHeadBytes) {
            StartWriting(ResponseBytes(PlainResponse(431, "The request is too long."), false), now);
            return Step::Going;
        }
        return WaitForMoreThan(seen.size()) ? Step::Going : Close();
    }
    HttpRequest request;
    std::string problem;
    if (!ParseRequestHead(seen.substr(0, headLength), request, problem)) {
        StartWriting(ResponseBytes(PlainResponse(400, "Bad request: " + problem + "."), false),
                     now);
        return Step::Going;
    }
    return Answer(request, headLength, now);
}

// After 300 bytes were seen the mark becomes 301, so the socket counts as readable once one more
// byte arrives.
bool HttpExchange::WaitForMoreThan(size_t bytes) {
    const int lowWater = static_cast<int>(bytes + 1);
    return setsockopt(socket_, SOL_SOCKET, SO_RCVLOWAT, &lowWater, sizeof lowWater) == 0;
}

HttpExchange::Step HttpExchange::Answer(const HttpRequest& request, size_t headLength,
                                        Clock::time_point now) {
    const bool webSocket = IsWebSocketRequest(request);
    // Judged before method and path, so the rules hold for pages and files as well as for the
    // screen's WebSocket.
    const RequestVerdict verdict = CheckRequest(request, webSocket, site_.loopbackNamesOnly);
    if (verdict != RequestVerdict::Allowed) {
        refusal_ = DescribeVerdict(verdict, request);
        StartWriting(ResponseBytes(PlainResponse(403, "Forbidden: " + refusal_ + "."), false), now);
        return Step::Going;
    }
    if (webSocket && request.method == "GET" && request.path == ScreenSocketPath) {
        // The mark raised by WaitForMoreThan stays with the socket, so it goes back to 1 before
        // another owner reads from it.
        const int one = 1;
        if (setsockopt(socket_, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one) != 0) {
            return Close();
        }
        phase_ = Phase::WaitingForOwner;
        return Step::WebSocket;
    }
    // The request is answered now; what it held is taken off the connection.
    std::string head(headLength, '\0');
    // ReadHead has already seen these bytes, so one call should take them all; a shorter count
    // closes the connection.
    if (recv(socket_, head.data(), head.size(), MSG_DONTWAIT) != static_cast<ssize_t>(headLength)) {
        return Close();
    }
    const bool headOnly = request.method == "HEAD";
    if (request.method != "GET" && !headOnly) {
        StartWriting(ResponseBytes(PlainResponse(405, "Only GET is served."), false), now);
    } else {
        StartWriting(ResponseBytes(ServeWebPath(request.path, site_.clientFolder), headOnly), now);
    }
    return Step::Going;
}

// Sends nothing itself: the first bytes leave when Progress next sees the socket writable. The
// deadline is for the whole answer and is not renewed by partial sends.
void HttpExchange::StartWriting(const std::string& bytes, Clock::time_point now) {
    output_ = bytes;
    written_ = 0;
    phase_ = Phase::Writing;
    deadline_ = now + AnswerTime;
}

HttpExchange::Step HttpExchange::Write(Clock::time_point now) {
    // The socket may take only part: if 60000 of 100000 bytes went out, the next call starts at
    // offset 60000. MSG_NOSIGNAL turns a vanished browser into an error here instead of a SIGPIPE
    // that would end the process.
    const ssize_t sent = send(socket_, output_.data() + written_, output_.size() - written_,
                              MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
        return Step::Going;
    }
    if (sent < 0) {
        return Close();
    }
    written_ += static_cast<size_t>(sent);
    if (written_ < output_.size()) {
        return Step::Going;
    }
    output_.clear();
    // Ends only the sending side, so the browser sees the answer's end while Drain can still read.
    shutdown(socket_, SHUT_WR);
    phase_ = Phase::Draining;
    deadline_ = now + DrainTime;
    return Step::Going;
}

HttpExchange::Step HttpExchange::Drain(Clock::time_point) {
    char discarded[4096];
    const ssize_t got = recv(socket_, discarded, sizeof discarded, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
        return Step::Going;
    }
    return got > 0 ? Step::Going : Close();
}

HttpExchange::Step HttpExchange::Close() {
    if (socket_ >= 0) {
        close(socket_);
        socket_ = -1;
    }
    // With socket_ at -1 and the phase Closed, a later Close or the destructor does not close a
    // descriptor number that may be reused by then.
    phase_ = Phase::Closed;
    return Step::Finished;
}

int HttpExchange::HandOver() {
    const int socket = socket_;
    socket_ = -1;
    phase_ = Phase::Closed;
    return socket;
}

// Takes the waiting request off the connection first, since ReadHead only peeked at it. The answer
// is then sent by further Progress calls, so the caller must keep polling.
void HttpExchange::Refuse(int status, const std::string& text, Clock::time_point now) {
    std::string head(MaxRequestHeadBytes, '\0');
    const ssize_t got = recv(socket_, head.data(), head.size(), MSG_DONTWAIT);
    if (got <= 0) {
        Close();
        return;
    }
    StartWriting(ResponseBytes(PlainResponse(status, text), false), now);
}

} // namespace platform::display::web
