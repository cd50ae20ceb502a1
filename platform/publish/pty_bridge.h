// One published port: a thread that offers a pty, waits (asleep, in inotify) until a host
// program opens it, then opens the device and copies both ways until the program closes
// it. The moment the program is gone a fresh pty takes over the link, so the next program
// finds it, and only then is the device let go. Nothing is polled on a timer: with no
// program and no data every thread of the bridge is blocked.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "publish/event_fd.h"
#include "publish/port_connection.h"

namespace platform::publish {

class OpenWatch;
class PublishedPty;

class PtyBridge {
public:
    // Publishes `linkPath` (FORKLINE_RUNTIME/COMn) for the device `connector` opens.
    PtyBridge(std::string linkPath, std::unique_ptr<PortConnector> connector);
    // Ends a session in progress (the device is told the program went away and the
    // bridge's opener is closed), removes the link and closes the pty.
    ~PtyBridge();
    PtyBridge(const PtyBridge&) = delete;
    PtyBridge& operator=(const PtyBridge&) = delete;

private:
    // A pty on offer: watched for opens, and the link points at it.
    struct Offer {
        std::unique_ptr<PublishedPty> pty;
        std::unique_ptr<OpenWatch> watch;
    };
    enum class Ended { ProgramGone, Stopped };

    void Run();
    // Empty only when the bridge was told to stop.
    Offer OfferNextPty();
    // Sleeps until stopped; false when the stop came.
    bool PauseBeforeRetry();
    bool WaitForOpener(const OpenWatch& watch);
    // One host program's session. `programGone` runs as soon as the program has closed
    // the pty, before the device is let go.
    void Serve(PublishedPty& pty, const std::function<void()>& programGone);
    Ended CopyHostToDevice(PublishedPty& pty, PortConnection& connection);
    bool StopRequested() const;

    const std::string linkPath_;
    std::unique_ptr<PortConnector> connector_;
    EventFd stop_;
    std::thread thread_;
};

} // namespace platform::publish
