/*
 * Xlib reports trouble through process-wide callbacks, which here set two atomic flags for the
 * window's event loop to poll. A refused request sets only troubleSeen, while a lost connection
 * sets both. SurviveXConnectionLoss needs the window to exist already, since the exit handler
 * belongs to one display.
 */
#include "display/sdl/x_errors.h"

#include <atomic>
#include <cstdio>

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform::display {
namespace {

std::atomic<bool> troubleSeen{false};
std::atomic<bool> connectionLost{false};

// Only the first report is worth a line: one destroyed window gives an error per request.
void NoteTrouble(const char* what) {
    if (!troubleSeen.exchange(true)) {
        fprintf(stderr, "forkline: %s; the program ends as when its window is closed\n", what);
    }
}

int OnXError(Display* display, XErrorEvent* error) {
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    char line[256];
    snprintf(line, sizeof line, "the X server refused a request of the screen window (%s)", text);
    NoteTrouble(line);
    return 0;
}

int OnXConnectionLost(Display*) {
    // Set before troubleSeen, so a loop that stops on this report already finds the connection
    // marked lost.
    connectionLost = true;
    NoteTrouble("the connection to the X server was lost");
    return 0;
}

// Returning is the point: Xlib's default handler here calls exit().
void StayAfterConnectionLoss(Display*, void*) {}

} // namespace

void WatchXErrors() {
    troubleSeen = false;
    connectionLost = false;
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionLost);
}

void SurviveXConnectionLoss(SDL_Window* window) {
    SDL_SysWMinfo info;
    // SDL fails the query unless the caller fills in the version first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr) {
        XSetIOErrorExitHandler(info.info.x11.display, StayAfterConnectionLoss, nullptr);
    }
}

bool XTroubleSeen() {
    return troubleSeen;
}

bool XConnectionLost() {
    return connectionLost;
}

} // namespace platform::display
