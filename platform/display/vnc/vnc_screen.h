// The device screen served to VNC viewers (libvncserver) and, when asked, as a web page whose
// VNC client comes over a WebSocket: every viewer sees the screen as the renderer draws it,
// its pointer is the stylus and its keyboard types into the device. Each viewer is served on
// its own (display/vnc/vnc_viewer.h), so none can hold up the screen or the others.
#pragma once

#include <memory>
#include <string>

#include "display/input_forwarder.h"
#include "display/screen_port.h"
#include "display/vnc/picture_board.h"
#include "display/vnc/screen_pool.h"
#include "display/vnc/vnc_options.h"

namespace platform::display {

class ViewerDoor;

class VncScreen {
public:
    // Listens at the addresses of `options`. Null, with `error` set, when one cannot be
    // served (in use, not this machine's).
    static std::unique_ptr<VncScreen> Open(ScreenPort port, const VncOptions& options,
                                           std::string& error);
    ~VncScreen(); // disconnects every viewer and ends the threads
    VncScreen(const VncScreen&) = delete;
    VncScreen& operator=(const VncScreen&) = delete;

    // Viewers that see the screen now.
    int Viewers() const;

private:
    VncScreen(ScreenPort port, const std::string& password);

    ScreenPort port_;
    std::string password_;
    char* passwords_[2] = {nullptr, nullptr}; // the library's form of it
    InputForwarder input_;
    PictureBoard board_;
    std::unique_ptr<ScreenPool> pool_;
    std::unique_ptr<ViewerDoor> door_; // destroyed first: no viewer runs once the rest goes
};

} // namespace platform::display
