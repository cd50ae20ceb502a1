#include "display/vnc/vnc_screen.h"

#include <unistd.h>

#include <algorithm>

#include <rfb/rfb.h>

#include "display/vnc/library_log.h"
#include "display/vnc/listener.h"
#include "display/vnc/viewer_door.h"

namespace platform::display {

namespace {

// A viewer that takes no screen update for this long is dropped: its thread would wait on it
// for ever. (The library waits on a write in steps of 5 s, so this is also the least it
// waits.)
constexpr int ViewerWriteWaitMs = 5000;

} // namespace

VncScreen::VncScreen(ScreenPort port, const std::string& password)
    : port_(std::move(port)), password_(password), board_(port_) {
    if (!password_.empty()) {
        passwords_[0] = password_.data();
    }
}

std::unique_ptr<VncScreen> VncScreen::Open(ScreenPort port, const VncOptions& options,
                                           std::string& error) {
    const int vncListener = OpenListener(options.address, "VNC viewers", error);
    if (vncListener < 0) {
        return nullptr;
    }
    int webListener = -1;
    if (options.web) {
        webListener = OpenListener(*options.web, "web browsers", error);
        if (webListener < 0) {
            close(vncListener);
            return nullptr;
        }
    }
    RouteLibraryMessages(options.debugLine);
    rfbMaxClientWait = ViewerWriteWaitMs;

    std::unique_ptr<VncScreen> screen(new VncScreen(std::move(port), options.password));
    ViewerDoor::Setup door;
    door.limits = options.limits;
    const PictureBoard::Picture first = screen->board_.Latest();
    screen->pool_ = std::make_unique<ScreenPool>(
        door.limits.viewers + door.limits.handshakes, first.frame->Width(), first.frame->Height(),
        options.password.empty() ? nullptr : screen->passwords_);
    door.vncListener = vncListener;
    door.webListener = webListener;
    door.site.clientFolder = options.webClientFolder;
    // Without a password, a request that names another host than this machine's loopback
    // names comes from a page that is not ours (see web/request_rules.h).
    door.site.loopbackNamesOnly = options.web && options.web->loopback && options.password.empty();
    door.passwords = options.password.empty() ? nullptr : screen->passwords_;
    door.pool = screen->pool_.get();
    door.board = &screen->board_;
    door.input = &screen->input_;
    door.port = &screen->port_;
    screen->door_ = std::make_unique<ViewerDoor>(std::move(door));
    return screen;
}

VncScreen::~VncScreen() {
    door_.reset();
    pool_.reset();
    RouteLibraryMessages({});
    std::fill(password_.begin(), password_.end(), '\0');
}

int VncScreen::Viewers() const {
    return door_->Watching();
}

} // namespace platform::display
