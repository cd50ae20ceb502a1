// The device screen served to VNC viewers (libvncserver): every viewer sees the screen as the
// renderer draws it, its pointer is the stylus and its keyboard types into the device.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "display/screen_port.h"
#include "display/vnc/vnc_options.h"

namespace platform::display {

class VncScreen {
public:
    // Listens at the address on a thread of its own. Null, with `error` set, when the address
    // cannot be served (in use, not this machine's).
    static std::unique_ptr<VncScreen> Open(ScreenPort port, const VncOptions& options,
                                           std::string& error);
    ~VncScreen(); // disconnects every viewer and ends the threads
    VncScreen(const VncScreen&) = delete;
    VncScreen& operator=(const VncScreen&) = delete;

    // Viewers connected now.
    int Viewers() const { return viewers_; }

private:
    class Server;
    explicit VncScreen(ScreenPort port);

    ScreenPort port_;
    std::unique_ptr<Server> server_;
    std::atomic<int> viewers_{0};
    std::atomic<bool> stopping_{false};
    std::thread serving_;
    std::thread watcher_;
};

} // namespace platform::display
