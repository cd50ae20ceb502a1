// One viewer of the screen (a VNC viewer, or a browser's page over a WebSocket), served on a
// thread of its own by a VNC server of its own (lent by the ScreenPool): the library serves
// each server from one thread and waits inside a read or a write for as long as its peer
// keeps it waiting, so a viewer that stalls, in its handshake or later, holds up only itself.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "display/input_forwarder.h"
#include "display/screen_port.h"
#include "display/vnc/picture_board.h"
#include "display/vnc/screen_pool.h"

namespace platform::display {

enum class ViewerKind { VncViewer, Browser };

// How far a viewer has come: the door gives up on one whose handshake takes too long.
enum class ViewerPhase {
    Opening,   // the library has not taken the connection yet
    Handshake, // protocol version and security type: a program answers these at once
    Password,  // waiting for the password, which a person may be typing
    Watching,  // sees the screen
    Gone,
};

struct ViewerSetup {
    int socket = -1; // connected, handed over to the viewer
    // The library's server lent to the viewer, given back to `pool` when it leaves.
    _rfbScreenInfo* screen = nullptr;
    ScreenPool* pool = nullptr;
    std::string peer;
    ViewerKind kind = ViewerKind::VncViewer;
    char** passwords = nullptr; // the library's list; null when viewers need none
    PictureBoard* board = nullptr;
    InputForwarder* input = nullptr;
    const ScreenPort* port = nullptr;
    std::function<void()> changed; // from the viewer's thread: its phase changed
};

class VncViewer {
public:
    using Clock = std::chrono::steady_clock;

    explicit VncViewer(ViewerSetup setup);
    ~VncViewer(); // ends the connection and waits for the viewer's thread
    VncViewer(const VncViewer&) = delete;
    VncViewer& operator=(const VncViewer&) = delete;

    // From any thread: ends the connection, even while the library waits on it.
    void Abort();

    ViewerPhase Phase() const { return phase_; }
    Clock::time_point Admitted() const { return admitted_; }
    ViewerKind Kind() const { return setup_.kind; }
    const std::string& Peer() const { return setup_.peer; }

    // "a VNC viewer" or "a browser", for messages.
    static const char* Describe(ViewerKind kind);

private:
    class Session;

    void Run();
    void SetPhase(ViewerPhase phase);

    ViewerSetup setup_;
    Clock::time_point admitted_;
    int abortHandle_ = -1; // a second descriptor of the connection, for Abort
    int wake_ = -1;        // an eventfd: a new picture, or stop
    std::atomic<ViewerPhase> phase_{ViewerPhase::Opening};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace platform::display
