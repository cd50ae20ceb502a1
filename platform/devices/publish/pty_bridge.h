// One published port: a thread that offers the pty, waits (asleep, in inotify) until a
// host program opens it, then opens the device and copies both ways until the program
// closes it, then offers a fresh pty under the same link. Nothing is polled on a timer:
// with no program and no data every thread of the bridge is blocked.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "devices/publish/event_fd.h"
#include "devices/publish/port_connection.h"

namespace platform::devices::publish {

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
    enum class Waited { Opened, Stopped, Failed };

    void Run();
    Waited WaitForOpener(const PublishedPty& pty);
    // One host program's session; returns when it closed the pty or the bridge stops.
    void Serve(PublishedPty& pty);
    void CopyHostToDevice(PublishedPty& pty, PortConnection& connection);
    void DrainUntilClosed(const PublishedPty& pty);

    const std::string linkPath_;
    std::unique_ptr<PortConnector> connector_;
    EventFd stop_;
    std::thread thread_;
};

} // namespace platform::devices::publish
