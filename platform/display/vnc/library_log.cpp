#include "display/vnc/library_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <rfb/rfb.h>

namespace platform::display {

namespace {

struct Route {
    std::mutex mutex;
    std::function<void(const std::string&)> debugLine;
};

// Never destroyed: a viewer's thread may still log while the process ends.
Route& TheRoute() {
    static Route* const route = new Route;
    return *route;
}

void Forward(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    line[std::strcspn(line, "\n")] = '\0';
    // Some messages quote what a peer sent: nothing of it may steer a terminal or a journal.
    for (char* c = line; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < ' ' || static_cast<unsigned char>(*c) >= 0x7F) {
            *c = '?';
        }
    }
    Route& route = TheRoute();
    std::lock_guard lock(route.mutex);
    if (route.debugLine && line[0] != '\0') {
        route.debugLine(std::string("vnc: ") + line);
    }
}

} // namespace

void RouteLibraryMessages(std::function<void(const std::string&)> debugLine) {
    Route& route = TheRoute();
    std::lock_guard lock(route.mutex);
    route.debugLine = std::move(debugLine);
    rfbLog = Forward;
    rfbErr = Forward;
}

} // namespace platform::display
