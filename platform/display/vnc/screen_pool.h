// The VNC library's servers that the viewers are served by, one each, all made before any
// viewer is served. Making a server (re)initialises a lock that every server of the library
// shares, and a server's first handshake adds its security handler to a list they all share:
// neither may happen while another thread serves a viewer. So the pool makes them all at
// once, has one of them go through a handshake, and lends them out.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct _rfbScreenInfo;

namespace platform::display {

class ScreenPool {
public:
    // `count` servers for a screen of `width` by `height` pixels, asking viewers for the
    // passwords of the library's list `passwords` (null: none). Serving no address of their
    // own: each is handed its viewer's connection.
    ScreenPool(int count, int width, int height, char** passwords);
    ~ScreenPool(); // every server must have been given back
    ScreenPool(const ScreenPool&) = delete;
    ScreenPool& operator=(const ScreenPool&) = delete;

    // A server with no viewer, or null when every one is lent.
    _rfbScreenInfo* Take();
    // Back from a viewer that left: it has no client any more.
    void Give(_rfbScreenInfo* screen);
    bool Empty();

private:
    std::mutex mutex_;
    std::vector<_rfbScreenInfo*> all_;
    std::vector<_rfbScreenInfo*> free_;
};

} // namespace platform::display
