#include "display/vnc/vnc_screen.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include <rfb/rfb.h>

#include "display/input_forwarder.h"
#include "display/vnc/frame_changes.h"
#include "display/vnc/vnc_keys.h"

namespace platform::display {

namespace {

// Long enough to cost nothing while idle, short enough to notice a stop promptly.
constexpr int ChangeWaitMs = 250;
// A viewer that takes no screen update for this long is dropped, so it cannot hold up the
// others (every viewer is served from one thread).
constexpr int ViewerWriteWaitMs = 5000;

// The library's chatter (protocol versions, encodings) is no news to the device's log; its
// errors are.
void QuietLog(const char*, ...) {}

void ErrorLog(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    line[std::strcspn(line, "\n")] = '\0';
    std::fprintf(stderr, "forkline: vnc: %s\n", line);
}

// The stroke of one viewer's pointer.
struct Viewer {
    bool pressed = false;
    int x = 0;
    int y = 0;
};

} // namespace

// Everything libvncserver is touched from the serving thread, after Listen.
class VncScreen::Server {
public:
    Server(VncScreen& owner, const VncOptions& options) : owner_(owner), options_(options) {}

    ~Server() {
        if (screen_ != nullptr) {
            rfbShutdownServer(screen_, TRUE);
            rfbScreenCleanup(screen_);
        }
        if (wake_ >= 0) {
            close(wake_);
        }
        std::fill(options_.password.begin(), options_.password.end(), '\0');
    }

    bool Listen(std::string& error);
    void Run();

    // From any thread: the screen changed, or the server must look at its stop flag.
    void Wake(bool screenChanged) {
        if (screenChanged) {
            changed_ = true;
        }
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wake_, &one, sizeof one);
    }

private:
    static Server& Of(rfbClientPtr client) {
        return *static_cast<Server*>(client->screen->screenData);
    }
    static rfbNewClientAction ViewerCame(rfbClientPtr client);
    static void ViewerLeft(rfbClientPtr client);
    static void Pointer(int buttons, int x, int y, rfbClientPtr client);
    static void Key(rfbBool down, rfbKeySym keysym, rfbClientPtr client);

    void ShowCurrentScreen();
    void Resize(int width, int height);
    uint32_t ServerPixel(Color color) const;
    std::vector<pollfd> Watched() const;

    VncScreen& owner_;
    VncOptions options_;
    char* passwords_[2] = {nullptr, nullptr};
    rfbScreenInfoPtr screen_ = nullptr;
    int wake_ = -1;
    std::atomic<bool> changed_{true};
    std::vector<Color> rendered_; // the last picture, as the renderer drew it
    std::vector<uint32_t> shown_; // the library's framebuffer: what viewers are sent
    int width_ = 0;
    int height_ = 0;
    InputForwarder input_; // destroyed first: no delivery runs once the server is gone
};

bool VncScreen::Server::Listen(std::string& error) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        error = std::string("cannot serve the screen over VNC: ") + std::strerror(errno);
        return false;
    }
    rfbLog = QuietLog;
    rfbErr = ErrorLog;
    rfbMaxClientWait = ViewerWriteWaitMs;
    const Framebuffer first = owner_.port_.render();
    int noArguments = 0; // the library reads no options of ours
    screen_ = rfbGetScreen(&noArguments, nullptr, first.Width(), first.Height(), 8, 3, 4);
    if (screen_ == nullptr) {
        error = "cannot serve the screen over VNC: the library refused the screen";
        return false;
    }
    screen_->screenData = this;
    screen_->desktopName = "Device screen";
    Resize(first.Width(), first.Height());
    screen_->alwaysShared = TRUE; // several viewers at once; none can push the others off
    screen_->deferUpdateTime = 0; // send at once: nothing else would call back later
    screen_->handleEventsEagerly = TRUE;
    screen_->cursor = nullptr; // a stylus screen has no pointer of its own
    screen_->autoPort = FALSE;
    screen_->httpPort = 0;
    const VncAddress& address = options_.address;
    screen_->port = address.ipv6 ? 0 : address.port;
    screen_->ipv6port = address.ipv6 ? address.port : 0;
    screen_->listen6Interface = address.ipv6 ? const_cast<char*>(address.host.c_str()) : nullptr;
    rfbStringToAddr(const_cast<char*>(address.ipv6 ? "127.0.0.1" : address.host.c_str()),
                    &screen_->listenInterface);
    if (!options_.password.empty()) {
        passwords_[0] = options_.password.data();
        screen_->authPasswdData = passwords_;
        screen_->passwordCheck = rfbCheckPasswordByList;
    }
    screen_->newClientHook = ViewerCame;
    screen_->ptrAddEvent = Pointer;
    screen_->kbdAddEvent = Key;
    errno = 0;
    rfbInitServer(screen_);
    const rfbSocket listening = address.ipv6 ? screen_->listen6Sock : screen_->listenSock;
    if (listening == RFB_INVALID_SOCKET) {
        error = "cannot listen for VNC viewers on " + DescribeVncAddress(address) +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    return true;
}

void VncScreen::Server::Run() {
    while (!owner_.stopping_) {
        std::vector<pollfd> watched = Watched();
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR) {
            ErrorLog("cannot wait for viewers: %s", std::strerror(errno));
            return;
        }
        uint64_t count = 0;
        [[maybe_unused]] ssize_t drained = read(wake_, &count, sizeof count);
        if (owner_.stopping_) {
            return;
        }
        if (changed_.exchange(false) && owner_.viewers_ > 0) {
            ShowCurrentScreen();
        }
        rfbProcessEvents(screen_, 0);
    }
}

std::vector<pollfd> VncScreen::Server::Watched() const {
    std::vector<pollfd> watched = {{wake_, POLLIN, 0}};
    for (const rfbSocket socket : {screen_->listenSock, screen_->listen6Sock}) {
        if (socket != RFB_INVALID_SOCKET) {
            watched.push_back({socket, POLLIN, 0});
        }
    }
    rfbClientIteratorPtr clients = rfbGetClientIterator(screen_);
    while (rfbClientPtr client = rfbClientIteratorNext(clients)) {
        if (client->sock != RFB_INVALID_SOCKET) {
            watched.push_back({client->sock, POLLIN, 0});
        }
    }
    rfbReleaseClientIterator(clients);
    return watched;
}

uint32_t VncScreen::Server::ServerPixel(Color color) const {
    const rfbPixelFormat& format = screen_->serverFormat;
    return ((color >> 16) & 0xFF) << format.redShift | ((color >> 8) & 0xFF) << format.greenShift |
           (color & 0xFF) << format.blueShift;
}

// A new size (the screen turned) is a new framebuffer; viewers that can take a size change
// are told, the library drops the others.
void VncScreen::Server::Resize(int width, int height) {
    width_ = width;
    height_ = height;
    rendered_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    std::vector<uint32_t> fresh(rendered_.size(), ServerPixel(0));
    if (screen_->frameBuffer == nullptr) {
        shown_ = std::move(fresh);
        screen_->frameBuffer = reinterpret_cast<char*>(shown_.data());
        return;
    }
    rfbNewFramebuffer(screen_, reinterpret_cast<char*>(fresh.data()), width, height, 8, 3, 4);
    shown_ = std::move(fresh); // the vector's buffer moves with it
}

void VncScreen::Server::ShowCurrentScreen() {
    const Framebuffer picture = owner_.port_.render();
    if (picture.Width() != width_ || picture.Height() != height_) {
        Resize(picture.Width(), picture.Height());
    }
    const std::vector<Color>& pixels = picture.Pixels();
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

rfbNewClientAction VncScreen::Server::ViewerCame(rfbClientPtr client) {
    Server& server = Of(client);
    client->clientData = new Viewer;
    client->clientGoneHook = ViewerLeft;
    ++server.owner_.viewers_;
    std::fprintf(stderr, "forkline: a VNC viewer connected from %s\n", client->host);
    // Its first update is the whole screen: make that the screen of now.
    server.ShowCurrentScreen();
    return RFB_CLIENT_ACCEPT;
}

void VncScreen::Server::ViewerLeft(rfbClientPtr client) {
    Server& server = Of(client);
    auto* viewer = static_cast<Viewer*>(client->clientData);
    client->clientData = nullptr;
    if (viewer == nullptr) {
        return;
    }
    if (viewer->pressed) { // a stroke whose viewer went ends where it was
        server.input_.Post([&server, x = viewer->x, y = viewer->y] {
            server.owner_.port_.stylus(user::StylusAction::Up, x, y);
        });
    }
    delete viewer;
    --server.owner_.viewers_;
    std::fprintf(stderr, "forkline: a VNC viewer from %s left\n", client->host);
}

void VncScreen::Server::Pointer(int buttons, int x, int y, rfbClientPtr client) {
    Server& server = Of(client);
    auto* viewer = static_cast<Viewer*>(client->clientData);
    if (viewer == nullptr) {
        return;
    }
    const bool pressed = (buttons & 1) != 0; // the first button is the stylus
    if (!pressed && !viewer->pressed) {
        return; // a pointer that hovers is no stylus
    }
    viewer->x = std::clamp(x, 0, std::max(server.width_ - 1, 0));
    viewer->y = std::clamp(y, 0, std::max(server.height_ - 1, 0));
    const user::StylusAction action = pressed == viewer->pressed ? user::StylusAction::Move
                                      : pressed                  ? user::StylusAction::Down
                                                                 : user::StylusAction::Up;
    viewer->pressed = pressed;
    auto delivery = [&server, action, x = viewer->x, y = viewer->y] {
        server.owner_.port_.stylus(action, x, y);
    };
    if (action == user::StylusAction::Move) {
        server.input_.PostMove(std::move(delivery));
    } else {
        server.input_.Post(std::move(delivery));
    }
}

void VncScreen::Server::Key(rfbBool down, rfbKeySym keysym, rfbClientPtr client) {
    if (!down) {
        return;
    }
    Server& server = Of(client);
    DeviceKey key = TranslateKeysym(keysym);
    if (key.virtualKey != 0) {
        server.input_.Post(
            [&server, virtualKey = key.virtualKey] { server.owner_.port_.key(virtualKey); });
    } else if (!key.text.empty()) {
        server.input_.Post(
            [&server, text = std::move(key.text)] { server.owner_.port_.text(text); });
    }
}

VncScreen::VncScreen(ScreenPort port) : port_(std::move(port)) {}

std::unique_ptr<VncScreen> VncScreen::Open(ScreenPort port, const VncOptions& options,
                                           std::string& error) {
    std::unique_ptr<VncScreen> screen(new VncScreen(std::move(port)));
    screen->server_ = std::make_unique<Server>(*screen, options);
    if (!screen->server_->Listen(error)) {
        return nullptr;
    }
    VncScreen* raw = screen.get();
    screen->serving_ = std::thread([raw] { raw->server_->Run(); });
    screen->watcher_ = std::thread([raw] {
        uint64_t seen = raw->port_.generation();
        while (!raw->stopping_) {
            const uint64_t now = raw->port_.waitForChange(seen, ChangeWaitMs);
            if (now != seen) {
                seen = now;
                raw->server_->Wake(true);
            }
        }
    });
    return screen;
}

VncScreen::~VncScreen() {
    stopping_ = true;
    if (server_ != nullptr) {
        server_->Wake(false);
    }
    if (watcher_.joinable()) {
        watcher_.join();
    }
    if (serving_.joinable()) {
        serving_.join();
    }
    server_.reset();
}

} // namespace platform::display
