// Where viewers come in: the VNC listener and, when the web page is served, the web listener,
// watched by one thread that never waits on any one peer. A VNC connection that opens with a
// browser's request is turned away (a web page may open a WebSocket to any port, and the VNC
// library would answer one there); the web listener serves the page and the browser's VNC
// client, and passes the page's WebSocket on. Each viewer let in is served by a VncViewer of
// its own; the door gives up on one whose handshake stalls, and keeps the numbers bounded.
#pragma once

#include <sys/select.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "display/vnc/vnc_options.h"
#include "display/vnc/vnc_viewer.h"
#include "display/web/http_exchange.h"

namespace platform::display {

class ViewerDoor {
public:
    struct Setup {
        int vncListener = -1; // handed over to the door
        int webListener = -1; // -1 when no web page is served
        web::WebSite site;
        char** passwords = nullptr;
        ScreenPool* pool = nullptr; // one server for each viewer and handshake of the limits
        PictureBoard* board = nullptr;
        InputForwarder* input = nullptr;
        const ScreenPort* port = nullptr;
        DoorLimits limits;
    };

    explicit ViewerDoor(Setup setup); // opens the door on a thread of its own
    ~ViewerDoor();                    // closes it, and ends every viewer
    ViewerDoor(const ViewerDoor&) = delete;
    ViewerDoor& operator=(const ViewerDoor&) = delete;

    // Viewers that see the screen now.
    int Watching() const { return watching_; }

private:
    using Clock = std::chrono::steady_clock;

    // A VNC connection whose first words are awaited.
    struct Arrival {
        int socket;
        std::string peer;
        Clock::time_point deadline;
    };
    struct Admitted {
        std::unique_ptr<VncViewer> viewer;
        bool givenUp = false;
    };

    void Run();
    void Wake();
    int Pending() const;
    bool Accept(int listener, std::string& peer, int& socket);
    void AcceptViewers(Clock::time_point now);
    void AcceptBrowsers(Clock::time_point now);
    void Listen(Arrival& arrival, short revents, Clock::time_point now, bool& done);
    void Admit(int socket, const std::string& peer, ViewerKind kind);
    // Empty when a viewer from `peer` may come in now, else why not.
    std::string Refusal() const;
    void Supervise(Clock::time_point now);
    Clock::time_point NextDeadline(Clock::time_point now) const;

    Setup setup_;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
    std::atomic<int> watching_{0};
    std::list<Arrival> arrivals_;
    std::list<std::unique_ptr<web::HttpExchange>> exchanges_;
    std::list<Admitted> viewers_;
    std::thread thread_;
};

} // namespace platform::display
