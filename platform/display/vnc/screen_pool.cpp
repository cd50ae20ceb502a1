#include "display/vnc/screen_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <rfb/rfb.h>

namespace platform::display {

namespace {

// The device has no clipboard: what a viewer copies is not handed to the other viewers.
void IgnoreCutText(char*, int, rfbClientPtr) {}

rfbScreenInfoPtr MakeServer(int width, int height, char** passwords) {
    int noArguments = 0; // the library reads no options of ours
    const rfbScreenInfoPtr screen = rfbGetScreen(&noArguments, nullptr, width, height, 8, 3, 4);
    if (screen == nullptr) {
        return nullptr;
    }
    screen->desktopName = "Device screen";
    screen->alwaysShared = TRUE; // the other viewers have servers of their own
    screen->deferUpdateTime = 0; // send at once: nothing else would call back later
    screen->handleEventsEagerly = TRUE;
    screen->cursor = nullptr; // a stylus screen has no pointer of its own
    screen->autoPort = FALSE; // the door listens and hands connections over
    screen->port = 0;
    screen->ipv6port = 0;
    screen->httpPort = 0;
    screen->http6Port = 0;
    screen->setXCutText = IgnoreCutText;
    if (passwords != nullptr) {
        screen->authPasswdData = passwords;
        screen->passwordCheck = rfbCheckPasswordByList;
    }
    rfbInitServer(screen);
    return screen;
}

// A connected pair of loopback sockets: the library's end and the other.
bool LoopbackPair(int& served, int& other) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool paired =
        listener >= 0 && other >= 0 &&
        bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        connect(other, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        (served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;
    if (listener >= 0) {
        close(listener);
    }
    if (!paired && other >= 0) {
        close(other);
    }
    return paired;
}

// One handshake as far as the security types, so the library adds its security handler to
// its list now, before any viewer's thread could add it at the same moment as another's.
// (The protocol version is sent first, so the library sees at once that no browser speaks.)
void FirstHandshake(rfbScreenInfoPtr screen) {
    int served = -1;
    int other = -1;
    if (!LoopbackPair(served, other)) {
        return;
    }
    static constexpr char Version[] = "RFB 003.008\n";
    if (send(other, Version, sizeof Version - 1, MSG_NOSIGNAL) == sizeof Version - 1 &&
        rfbNewClient(screen, served) != nullptr) {
        rfbProcessEvents(screen, 0); // the version: the handler is added here
        shutdown(other, SHUT_RDWR);
        while (screen->clientHead != nullptr) {
            rfbCloseClient(screen->clientHead);
            rfbProcessEvents(screen, 0);
        }
    }
    close(other);
}

} // namespace

ScreenPool::ScreenPool(int count, int width, int height, char** passwords) {
    // The library makes its lock of protocol extensions on first use; that use is now.
    rfbGetExtensionIterator();
    rfbReleaseExtensionIterator();
    for (int made = 0; made < count; ++made) {
        if (const rfbScreenInfoPtr screen = MakeServer(width, height, passwords)) {
            all_.push_back(screen);
        }
    }
    if (!all_.empty()) {
        FirstHandshake(all_.front());
    }
    free_ = all_;
}

ScreenPool::~ScreenPool() {
    for (const rfbScreenInfoPtr screen : all_) {
        rfbShutdownServer(screen, TRUE);
        rfbScreenCleanup(screen);
    }
}

_rfbScreenInfo* ScreenPool::Take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) {
        return nullptr;
    }
    const rfbScreenInfoPtr screen = free_.back();
    free_.pop_back();
    return screen;
}

void ScreenPool::Give(_rfbScreenInfo* screen) {
    std::lock_guard lock(mutex_);
    free_.push_back(screen);
}

bool ScreenPool::Empty() {
    std::lock_guard lock(mutex_);
    return free_.empty();
}

} // namespace platform::display
