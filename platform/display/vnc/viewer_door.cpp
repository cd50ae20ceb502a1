/*
 * Runs one thread around poll that takes in connections, sorts them and hands the accepted ones to
 * viewers. A connection to the VNC listener waits as an arrival until its first bytes or its
 * deadline decide; one to the web listener goes through an HTTP exchange that may end in a
 * WebSocket. Both paths ask Refusal and then Admit, which lends the new viewer a server from the
 * pool, and Supervise ends each round by looking after the viewers. The lists belong to the door's
 * thread; the destructor touches them only after joining it.
 */
#include "display/vnc/viewer_door.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "display/vnc/listener.h"
#include "display/vnc/picture_board.h"

namespace platform::display {

namespace {

constexpr std::string_view BrowserRequest = "GET ";

// Whether the first bytes of a VNC connection are a browser's: an HTTP request, or the start
// of TLS (which the library would take as a secure WebSocket). `whole` is false while fewer
// bytes have come than tell it.
bool LooksLikeABrowser(std::string_view first, bool& whole) {
    whole = first.size() >= BrowserRequest.size();
    // One byte settles it here, so `whole` is set even when nothing more has come.
    if (!first.empty() && (first[0] == '\x16' || first[0] == '\x80')) {
        whole = true;
        return true;
    }
    // Compares only as many bytes as have come: "GE" matches with `whole` false, so the question
    // stays open, while "RFB " is no browser's from its first letter.
    return BrowserRequest.substr(0, std::min(first.size(), BrowserRequest.size())) ==
           first.substr(0, std::min(first.size(), BrowserRequest.size()));
}

// Makes poll report the socket readable only once `bytes` bytes are waiting. Peeked bytes stay in
// the queue, so without this they would wake the loop again and again.
void SetLowWater(int socket, int bytes) {
    setsockopt(socket, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline,
                      std::chrono::steady_clock::time_point now) {
    // No deadline at all: -1 lets poll wait until something happens.
    if (deadline == std::chrono::steady_clock::time_point::max()) {
        return -1;
    }
    if (deadline <= now) {
        return 0;
    }
    // Rounded up, since a wait of 0.4 ms cut to 0 would keep the loop spinning until the deadline.
    // The cap keeps the count within an int and costs no more than an early look.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<decltype(wait)>(wait, 60000));
}

} // namespace

ViewerDoor::ViewerDoor(Setup setup) : setup_(std::move(setup)) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

// The flag is set before the wake-up, so the woken loop sees it. Every viewer is aborted before
// the first is destroyed, and the eventfd is closed after them because their `changed` callback
// writes to it.
ViewerDoor::~ViewerDoor() {
    stopping_ = true;
    Wake();
    thread_.join();
    for (Admitted& admitted : viewers_) {
        admitted.viewer->Abort();
    }
    viewers_.clear();
    exchanges_.clear();
    for (const Arrival& arrival : arrivals_) {
        close(arrival.socket);
    }
    for (const int listener : {setup_.vncListener, setup_.webListener, wake_}) {
        if (listener >= 0) {
            close(listener);
        }
    }
}

void ViewerDoor::Wake() {
    if (wake_ >= 0) {
        WakeEventFd(wake_);
    }
}

// Connections from both listeners that are not let in yet share one limit; admitted viewers do not
// count here.
int ViewerDoor::Pending() const {
    return static_cast<int>(arrivals_.size() + exchanges_.size());
}

void ViewerDoor::Run() {
    while (!stopping_) {
        // While the arrivals are at their limit the listeners are not looked at: a new
        // connection waits in the system's queue until there is room.
        const bool room = Pending() < setup_.limits.arrivals;
        // The first three places are fixed: the eventfd, the VNC listener, the web listener. poll
        // skips a negative descriptor and reports nothing for it, so a listener that is absent or
        // held back still keeps its place.
        std::vector<pollfd> watched = {
            {wake_, POLLIN, 0},
            {room ? setup_.vncListener : -1, POLLIN, 0},
            {room ? setup_.webListener : -1, POLLIN, 0},
        };
        for (const Arrival& arrival : arrivals_) {
            watched.push_back({arrival.socket, POLLIN, 0});
        }
        for (const auto& exchange : exchanges_) {
            watched.push_back({exchange->Socket(), exchange->Events(), 0});
        }
        Clock::time_point now = Clock::now();
        if (poll(watched.data(), watched.size(), MillisecondsUntil(NextDeadline(now), now)) < 0 &&
            errno != EINTR) {
            std::fprintf(stderr, "forkline: cannot wait for viewers: %s\n", std::strerror(errno));
            return;
        }
        if (stopping_) {
            return;
        }
        // Read again, as poll may have slept past a deadline that was still ahead before.
        now = Clock::now();
        if ((watched[0].revents & POLLIN) != 0) {
            DrainEventFd(wake_);
        }
        // `index` walks the places after the fixed three in step with both lists, and moves on for
        // erased entries too. New connections are accepted only after these loops, because one
        // added earlier would have no place in `watched`.
        size_t index = 3;
        for (auto arrival = arrivals_.begin(); arrival != arrivals_.end(); ++index) {
            bool done = false;
            Listen(*arrival, watched[index].revents, now, done);
            arrival = done ? arrivals_.erase(arrival) : std::next(arrival);
        }
        for (auto exchange = exchanges_.begin(); exchange != exchanges_.end(); ++index) {
            const web::HttpExchange::Step step = (*exchange)->Progress(watched[index].revents, now);
            if (const std::string refusal = (*exchange)->TakeRefusal(); !refusal.empty()) {
                std::fprintf(stderr, "forkline: refused a browser from %s: %s\n",
                             (*exchange)->Peer().c_str(), refusal.c_str());
            }
            bool finished = step == web::HttpExchange::Step::Finished;
            // An admitted browser's exchange is erased once its socket is handed over. A refused
            // one stays in the list, so later rounds can still carry its 503 answer.
            if (step == web::HttpExchange::Step::WebSocket) {
                const std::string refusal = Refusal();
                if (refusal.empty()) {
                    Admit((*exchange)->HandOver(), (*exchange)->Peer(), ViewerKind::Browser);
                    finished = true;
                } else {
                    std::fprintf(stderr,
                                 "forkline: refused a browser from %s: the screen has %s\n",
                                 (*exchange)->Peer().c_str(), refusal.c_str());
                    (*exchange)->Refuse(503, "The screen has " + refusal + ".", now);
                }
            }
            exchange = finished ? exchanges_.erase(exchange) : std::next(exchange);
        }
        if ((watched[1].revents & POLLIN) != 0) {
            AcceptViewers(now);
        }
        if ((watched[2].revents & POLLIN) != 0) {
            AcceptBrowsers(now);
        }
        Supervise(now);
    }
}

// The library waits on its connections with select(), which cannot take a descriptor past
// FD_SETSIZE: such a connection is closed at once.
bool ViewerDoor::Accept(int listener, std::string& peer, int& socket) {
    socket = AcceptConnection(listener, peer);
    // True with `socket` at -1 means a connection was taken and dropped: the accepting loops skip
    // it and try the next, and only false ends them.
    if (socket >= FD_SETSIZE) {
        close(socket);
        socket = -1;
        return true;
    }
    return socket >= 0;
}

void ViewerDoor::AcceptViewers(Clock::time_point now) {
    std::string peer;
    int socket = -1;
    // The limit is checked again for each connection, since every one kept uses up room; the rest
    // stay queued for a later round.
    while (Pending() < setup_.limits.arrivals && Accept(setup_.vncListener, peer, socket)) {
        if (socket >= 0) {
            arrivals_.push_back({socket, peer, now + setup_.limits.firstWords});
        }
    }
}

void ViewerDoor::AcceptBrowsers(Clock::time_point now) {
    std::string peer;
    int socket = -1;
    // Viewers accepted just before in the same round may have used up the room; then nothing is
    // taken here.
    while (Pending() < setup_.limits.arrivals && Accept(setup_.webListener, peer, socket)) {
        if (socket >= 0) {
            exchanges_.push_back(
                std::make_unique<web::HttpExchange>(socket, peer, setup_.site, now));
        }
    }
}

// Decides about one arrival; `done` tells Run to erase it, its socket by then closed or passed to
// Admit. A peer silent until its deadline is taken for a VNC viewer, because in that protocol the
// server speaks first and the viewer may be waiting for it.
void ViewerDoor::Listen(Arrival& arrival, short revents, Clock::time_point now, bool& done) {
    const bool late = now >= arrival.deadline;
    if (revents != 0) {
        char first[BrowserRequest.size()];
        // Only peeked at: whoever serves the connection next must find these bytes still there.
        const ssize_t got = recv(arrival.socket, first, sizeof first, MSG_PEEK | MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            close(arrival.socket); // gone before it said a word
            done = true;
            return;
        }
        bool whole = false;
        if (LooksLikeABrowser(std::string_view(first, static_cast<size_t>(got)), whole)) {
            if (whole) {
                std::fprintf(stderr,
                             "forkline: turned away a browser's request from %s on the VNC "
                             "port (browsers are served on FORKLINE_WEB)\n",
                             arrival.peer.c_str());
                close(arrival.socket);
                done = true;
                return;
            }
            // Too little to tell, such as "GE": wait for the fourth byte or the deadline. Once
            // late, the arrival goes on as a viewer.
            if (!late) {
                SetLowWater(arrival.socket, static_cast<int>(BrowserRequest.size()));
                return;
            }
        }
    } else if (!late) {
        return;
    }
    done = true;
    // Back to the usual one byte, or a message shorter than four would not show the socket as
    // readable to the one that serves it.
    SetLowWater(arrival.socket, 1);
    const std::string refusal = Refusal();
    if (!refusal.empty()) {
        std::fprintf(stderr, "forkline: refused a VNC viewer from %s: the screen has %s\n",
                     arrival.peer.c_str(), refusal.c_str());
        close(arrival.socket);
        return;
    }
    Admit(arrival.socket, arrival.peer, ViewerKind::VncViewer);
}

// Admit follows at once on the same thread, the only one on which the door takes servers, so a
// viewer giving one back meanwhile can only add to the pool. Viewers still in their handshake are
// not in `watching_`; the size of the pool is what bounds them.
std::string ViewerDoor::Refusal() const {
    if (watching_ >= setup_.limits.viewers) {
        return "its " + std::to_string(setup_.limits.viewers) + " viewers already";
    }
    if (setup_.pool->Empty()) {
        return std::to_string(setup_.limits.handshakes) + " viewers in their handshake already";
    }
    return {};
}

void ViewerDoor::Admit(int socket, const std::string& peer, ViewerKind kind) {
    ViewerSetup viewer;
    viewer.screen = setup_.pool->Take(); // there is one: Refusal said so
    viewer.pool = setup_.pool;
    viewer.socket = socket;
    viewer.peer = peer;
    viewer.kind = kind;
    viewer.passwords = setup_.passwords;
    viewer.board = setup_.board;
    viewer.input = setup_.input;
    viewer.port = setup_.port;
    // Lets the viewer break the door's poll, so that Supervise looks at the phases anew.
    viewer.changed = [this] { Wake(); };
    // The door closes the socket and gives the server back itself only when making the viewer
    // throws.
    try {
        viewers_.push_back({std::make_unique<VncViewer>(std::move(viewer))});
    } catch (const std::exception& error) {
        // No thread (or no memory) for it: this viewer is refused, the others go on.
        std::fprintf(stderr, "forkline: refused %s from %s: %s\n", VncViewer::Describe(kind),
                     peer.c_str(), error.what());
        close(socket);
        setup_.pool->Give(viewer.screen);
    }
}

// Drops the viewers that are gone, gives up on those that take too long, and counts the rest that
// are watching for Refusal to go by in the next round.
void ViewerDoor::Supervise(Clock::time_point now) {
    int watching = 0;
    for (auto admitted = viewers_.begin(); admitted != viewers_.end();) {
        VncViewer& viewer = *admitted->viewer;
        const ViewerPhase phase = viewer.Phase();
        if (phase == ViewerPhase::Gone) {
            admitted = viewers_.erase(admitted);
            continue;
        }
        if (phase == ViewerPhase::Watching) {
            ++watching;
        } else if (!admitted->givenUp) {
            // Both limits run from admission, not from the start of the phase: with a password
            // limit of 60 seconds, a viewer that reaches the password after 8 has 52 left.
            const bool password = phase == ViewerPhase::Password;
            if (now - viewer.Admitted() >=
                (password ? setup_.limits.password : setup_.limits.handshake)) {
                // Keeps the abort and its message to one time; the viewer stays in the list until
                // its phase is Gone.
                admitted->givenUp = true;
                viewer.Abort();
                std::fprintf(stderr, "forkline: gave up on %s from %s: %s\n",
                             VncViewer::Describe(viewer.Kind()), viewer.Peer().c_str(),
                             password ? "no password came" : "its handshake stalled");
            }
        }
        ++admitted;
    }
    // Stored only when the count is complete, so Watching, called from another thread, sees no
    // half-made number.
    watching_ = watching;
}

// Has to follow the same rules as Supervise. A limit left out here would let poll sleep past it,
// and the limit of a viewer already given up would make the wait zero in each round until it is
// gone.
ViewerDoor::Clock::time_point ViewerDoor::NextDeadline(Clock::time_point now) const {
    Clock::time_point next = Clock::time_point::max();
    for (const Arrival& arrival : arrivals_) {
        next = std::min(next, arrival.deadline);
    }
    for (const auto& exchange : exchanges_) {
        next = std::min(next, exchange->Deadline());
    }
    for (const Admitted& admitted : viewers_) {
        const ViewerPhase phase = admitted.viewer->Phase();
        if (!admitted.givenUp && phase != ViewerPhase::Watching && phase != ViewerPhase::Gone) {
            const auto limit =
                phase == ViewerPhase::Password ? setup_.limits.password : setup_.limits.handshake;
            next = std::min(next, admitted.viewer->Admitted() + limit);
        }
    }
    // A deadline already past becomes `now`, a wait of zero; with no deadline the maximum stays
    // and poll waits for an event.
    return std::max(next, now);
}

} // namespace platform::display
