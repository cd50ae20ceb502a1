#include "display/vnc/vnc_viewer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <rfb/rfb.h>
// The library declares its regions without C linkage of their own.
extern "C" {
#include <rfb/rfbregion.h>
}

#include "display/vnc/frame_changes.h"
#include "display/vnc/vnc_keys.h"

namespace platform::display {

// The library's server while it serves this one viewer. Everything of it is touched only
// from the viewer's thread.
class VncViewer::Session {
public:
    explicit Session(VncViewer& viewer) : viewer_(viewer), screen_(viewer.setup_.screen) {}

    // The server goes back to the pool without a client and without this viewer's picture.
    ~Session() {
        while (screen_->clientHead != nullptr) {
            rfbCloseClient(screen_->clientHead);
            rfbProcessEvents(screen_, 0);
        }
        screen_->screenData = nullptr;
        screen_->frameBuffer = nullptr;
        viewer_.setup_.pool->Give(screen_);
    }

    void Start(const PictureBoard::Picture& first);
    // Hands the connection to the library; false when it refused it (no VNC client, a
    // WebSocket request it could not answer). Either way the library owns the socket now.
    bool Connect(int socket);
    void Serve();

private:
    static Session& Of(rfbClientPtr client) {
        return *static_cast<Session*>(client->screen->screenData);
    }
    static rfbBool CheckPassword(rfbClientPtr client, const char* response, int length);
    static void Pointer(int buttons, int x, int y, rfbClientPtr client);
    static void Key(rfbBool down, rfbKeySym keysym, rfbClientPtr client);
    static void Lossless(rfbClientPtr client, rfbFramebufferUpdateRequestMsg* request);

    ViewerPhase PhaseOf(const rfbClientRec& client) const;
    static bool UpdateOwed(const rfbClientRec& client);
    void Show(const PictureBoard::Picture& picture);
    void Resize(int width, int height);
    uint32_t ServerPixel(Color color) const;
    void Stylus(user::StylusAction action, int x, int y);
    void EndStroke();

    VncViewer& viewer_;
    const rfbScreenInfoPtr screen_;
    uint64_t shownNumber_ = 0;
    std::vector<Color> rendered_; // the last picture, as the renderer drew it
    std::vector<uint32_t> shown_; // the library's framebuffer: what the viewer is sent
    int width_ = 0;
    int height_ = 0;
    // The stroke of the viewer's pointer.
    bool pressed_ = false;
    int x_ = 0;
    int y_ = 0;
};

void VncViewer::Session::Start(const PictureBoard::Picture& first) {
    screen_->screenData = this;
    if (viewer_.setup_.passwords != nullptr) {
        screen_->passwordCheck = CheckPassword;
    }
    screen_->ptrAddEvent = Pointer;
    screen_->kbdAddEvent = Key;
    Resize(first.frame->Width(), first.frame->Height());
    Show(first);
}

bool VncViewer::Session::Connect(int socket) {
    const rfbClientPtr client = rfbNewClient(screen_, socket);
    if (client == nullptr) {
        return false;
    }
    client->clientFramebufferUpdateRequestHook = Lossless;
    return true;
}

// The screen is text and flat colours: a viewer that offers to take JPEG (noVNC always does)
// is sent every update without loss all the same, before each one is encoded.
void VncViewer::Session::Lossless(rfbClientPtr client, rfbFramebufferUpdateRequestMsg*) {
    client->tightQualityLevel = -1;
    client->turboQualityLevel = -1;
}

// A viewer is woken by new pictures only once it sees the screen; until then it is sent none.
void VncViewer::Session::Serve() {
    PictureBoard& board = *viewer_.setup_.board;
    bool watching = false;
    while (!viewer_.stopping_ && screen_->clientHead != nullptr) {
        const rfbClientPtr client = screen_->clientHead;
        viewer_.SetPhase(PhaseOf(*client));
        if (!watching && viewer_.Phase() == ViewerPhase::Watching) {
            watching = true;
            board.Watch(viewer_.wake_);
            Show(board.Latest());
            rfbProcessEvents(screen_, 0);
            continue;
        }
        if (client->sock == RFB_INVALID_SOCKET) {
            rfbProcessEvents(screen_, 0); // closed: the library lets it go now
            continue;
        }
        pollfd watched[] = {{client->sock, POLLIN, 0}, {viewer_.wake_, POLLIN, 0}};
        if (poll(watched, 2, UpdateOwed(*client) ? 0 : -1) < 0 && errno != EINTR) {
            break;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            DrainEventFd(viewer_.wake_);
            if (watching) {
                Show(board.Latest());
            }
        }
        if (viewer_.stopping_) {
            break;
        }
        rfbProcessEvents(screen_, 0);
    }
    if (watching) {
        board.Unwatch(viewer_.wake_);
    }
    EndStroke();
}

ViewerPhase VncViewer::Session::PhaseOf(const rfbClientRec& client) const {
    switch (client.state) {
    case rfbClientRec::RFB_PROTOCOL_VERSION:
    case rfbClientRec::RFB_SECURITY_TYPE:
        return ViewerPhase::Handshake;
    case rfbClientRec::RFB_AUTHENTICATION:
    case rfbClientRec::RFB_INITIALISATION:
    case rfbClientRec::RFB_INITIALISATION_SHARED:
        return ViewerPhase::Password;
    case rfbClientRec::RFB_NORMAL:
        return ViewerPhase::Watching;
    case rfbClientRec::RFB_SHUTDOWN:
        break;
    }
    return ViewerPhase::Gone;
}

// Whether the viewer asked for pixels that changed and has not been sent them yet. A request
// that finds a new size (a viewer's first, or one after the screen turned) is answered with
// the size alone, and the library sends the pixels only on its next pass: the loop must make
// that pass at once, as the viewer may wait for them before it says anything more.
bool VncViewer::Session::UpdateOwed(const rfbClientRec& client) {
    sraRegion* const owed = sraRgnCreateRgn(client.modifiedRegion);
    sraRgnAnd(owed, client.requestedRegion);
    const bool any = !sraRgnEmpty(owed);
    sraRgnDestroy(owed);
    return any;
}

uint32_t VncViewer::Session::ServerPixel(Color color) const {
    const rfbPixelFormat& format = screen_->serverFormat;
    return ((color >> 16) & 0xFF) << format.redShift | ((color >> 8) & 0xFF) << format.greenShift |
           (color & 0xFF) << format.blueShift;
}

// A new size (the screen turned) is a new framebuffer; a viewer that can take a size change
// is told, the library drops one that cannot.
void VncViewer::Session::Resize(int width, int height) {
    width_ = width;
    height_ = height;
    rendered_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    std::vector<uint32_t> fresh(rendered_.size(), ServerPixel(0));
    rfbNewFramebuffer(screen_, reinterpret_cast<char*>(fresh.data()), width, height, 8, 3, 4);
    shown_ = std::move(fresh); // the vector's buffer moves with it
}

void VncViewer::Session::Show(const PictureBoard::Picture& picture) {
    if (picture.number == shownNumber_) {
        return;
    }
    shownNumber_ = picture.number;
    const Framebuffer& frame = *picture.frame;
    if (frame.Width() != width_ || frame.Height() != height_) {
        Resize(frame.Width(), frame.Height());
    }
    const std::vector<Color>& pixels = frame.Pixels();
    for (const RECT& area : ChangedAreas(rendered_, pixels, width_, height_)) {
        for (LONG y = area.top; y < area.bottom; ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width_);
            for (LONG x = area.left; x < area.right; ++x) {
                shown_[row + x] = ServerPixel(pixels[row + x]);
            }
        }
        rfbMarkRectAsModified(screen_, area.left, area.top, area.right, area.bottom);
    }
    rendered_ = pixels;
}

rfbBool VncViewer::Session::CheckPassword(rfbClientPtr client, const char* response, int length) {
    if (rfbCheckPasswordByList(client, response, length)) {
        return TRUE;
    }
    const VncViewer& viewer = Of(client).viewer_;
    std::fprintf(stderr, "forkline: refused %s from %s: wrong password\n", Describe(viewer.Kind()),
                 viewer.Peer().c_str());
    return FALSE;
}

void VncViewer::Session::Stylus(user::StylusAction action, int x, int y) {
    const ScreenPort& port = *viewer_.setup_.port;
    auto delivery = [&port, action, x, y] { port.stylus(action, x, y); };
    if (action == user::StylusAction::Move) {
        viewer_.setup_.input->PostMove(std::move(delivery));
    } else {
        viewer_.setup_.input->Post(std::move(delivery));
    }
}

// A stroke whose viewer went ends where it was.
void VncViewer::Session::EndStroke() {
    if (pressed_) {
        pressed_ = false;
        Stylus(user::StylusAction::Up, x_, y_);
    }
}

void VncViewer::Session::Pointer(int buttons, int x, int y, rfbClientPtr client) {
    Session& session = Of(client);
    const bool pressed = (buttons & 1) != 0; // the first button is the stylus
    if (!pressed && !session.pressed_) {
        return; // a pointer that hovers is no stylus
    }
    session.x_ = std::clamp(x, 0, std::max(session.width_ - 1, 0));
    session.y_ = std::clamp(y, 0, std::max(session.height_ - 1, 0));
    const user::StylusAction action = pressed == session.pressed_ ? user::StylusAction::Move
                                      : pressed                   ? user::StylusAction::Down
                                                                  : user::StylusAction::Up;
    session.pressed_ = pressed;
    session.Stylus(action, session.x_, session.y_);
}

void VncViewer::Session::Key(rfbBool down, rfbKeySym keysym, rfbClientPtr client) {
    if (!down) {
        return;
    }
    Session& session = Of(client);
    const ScreenPort& port = *session.viewer_.setup_.port;
    DeviceKey key = TranslateKeysym(keysym);
    if (key.virtualKey != 0) {
        session.viewer_.setup_.input->Post(
            [&port, virtualKey = key.virtualKey] { port.key(virtualKey); });
    } else if (!key.text.empty()) {
        session.viewer_.setup_.input->Post(
            [&port, text = std::move(key.text)] { port.text(text); });
    }
}

VncViewer::VncViewer(ViewerSetup setup) : setup_(std::move(setup)), admitted_(Clock::now()) {
    abortHandle_ = fcntl(setup_.socket, F_DUPFD_CLOEXEC, 0);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        for (const int descriptor : {abortHandle_, wake_}) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
        throw;
    }
}

VncViewer::~VncViewer() {
    stopping_ = true;
    Abort();
    thread_.join();
    if (abortHandle_ >= 0) {
        close(abortHandle_);
    }
    if (wake_ >= 0) {
        close(wake_);
    }
}

void VncViewer::Abort() {
    if (abortHandle_ >= 0) {
        shutdown(abortHandle_, SHUT_RDWR);
    }
    if (wake_ >= 0) {
        WakeEventFd(wake_);
    }
}

const char* VncViewer::Describe(ViewerKind kind) {
    return kind == ViewerKind::Browser ? "a browser" : "a VNC viewer";
}

void VncViewer::SetPhase(ViewerPhase phase) {
    const ViewerPhase before = phase_.exchange(phase);
    if (before == phase) {
        return;
    }
    if (phase == ViewerPhase::Watching) {
        std::fprintf(stderr, "forkline: %s connected from %s\n", Describe(Kind()), Peer().c_str());
    } else if (before == ViewerPhase::Watching) {
        std::fprintf(stderr, "forkline: %s from %s left\n", Describe(Kind()), Peer().c_str());
    }
    if (setup_.changed) {
        setup_.changed();
    }
}

void VncViewer::Run() {
    if (abortHandle_ < 0 || wake_ < 0) {
        close(setup_.socket);
        setup_.pool->Give(setup_.screen);
    } else {
        Session session(*this);
        session.Start(setup_.board->Latest(true));
        if (session.Connect(setup_.socket)) {
            session.Serve();
        }
    }
    SetPhase(ViewerPhase::Gone);
}

} // namespace platform::display
