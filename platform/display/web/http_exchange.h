// One browser connection to the web page's listener, served without ever blocking the thread
// that serves them all: its request head is read as it comes (a WebSocket request is only
// looked at, so that the VNC library can take the connection over with the request unread),
// and its answer is written as the browser takes it. Each step has a deadline, so a browser
// that stalls holds only its own connection, and only for a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "display/web/http_request.h"
#include "display/web/web_content.h"

namespace platform::display::web {

using Clock = std::chrono::steady_clock;

struct WebSite {
    std::string clientFolder = DebianClientFolder;
    bool loopbackNamesOnly = true; // see request_rules.h
};

class HttpExchange {
public:
    enum class Step {
        Going,     // wait for Events() or Deadline(), then call Progress again
        Finished,  // the connection is closed
        WebSocket, // a WebSocket request for the screen: Admit or Refuse it
    };

    // Takes over `socket`, a non-blocking connection just accepted from `peer`.
    HttpExchange(int socket, std::string peer, const WebSite& site, Clock::time_point now);
    ~HttpExchange(); // closes the connection unless it was handed over
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    int Socket() const { return socket_; }
    const std::string& Peer() const { return peer_; }
    short Events() const;
    Clock::time_point Deadline() const { return deadline_; }

    // After poll reported `revents` on the socket (0 when only the time passed).
    Step Progress(short revents, Clock::time_point now);

    // After Step::WebSocket: the connection, its request still unread, for its new owner.
    int HandOver();
    // After Step::WebSocket: answers `status` instead and closes.
    void Refuse(int status, const std::string& text, Clock::time_point now);

    // Why a request was refused since the last call, for a line on standard error; empty when
    // none was (or for refusals that are no news: a missing file, a malformed request).
    std::string TakeRefusal() { return std::exchange(refusal_, {}); }

private:
    enum class Phase { ReadingHead, WaitingForOwner, Writing, Draining, Closed };

    Step ReadHead(Clock::time_point now);
    Step Answer(const HttpRequest& request, size_t headLength, Clock::time_point now);
    void StartWriting(const std::string& bytes, Clock::time_point now);
    Step Write(Clock::time_point now);
    Step Drain(Clock::time_point now);
    Step Close();
    bool WaitForMoreThan(size_t bytes);

    int socket_;
    std::string peer_;
    const WebSite& site_;
    Phase phase_ = Phase::ReadingHead;
    Clock::time_point deadline_;
    std::string output_;
    size_t written_ = 0;
    std::string refusal_;
};

} // namespace platform::display::web
