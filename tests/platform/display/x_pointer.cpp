/*
 * Moves and clicks the mouse on an X server and finds windows by their title. The constructor
 * connects, loads libXtst and asks the server for the XTEST extension, stopping at the first step
 * that fails and leaving the reason in failure_. FindWindow and Click use those handles unchecked,
 * so call them only when Failure() is empty. A test would normally take a rectangle from
 * FindWindow and then click at a point inside it.
 */
#include "x_pointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

namespace display_test {

namespace {

using FakeMotion = int (*)(Display*, int screen, int x, int y, unsigned long delay);
using FakeButton = int (*)(Display*, unsigned int button, int pressed, unsigned long delay);

Display* Server(void* display) {
    return static_cast<Display*>(display);
}

// Compares the whole title, case included. A window without a name does not match, and the name
// Xlib allocated has to be released with XFree.
bool Named(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return false;
    }
    const bool same = title == name;
    XFree(name);
    return same;
}

// Walks the window tree depth first, a window before its children, and stops at the first match.
// It must descend because a window manager may wrap a program's window in a frame of its own. On
// failure found is left alone.
bool Search(Display* display, Window window, const std::string& title, Window& found) {
    if (Named(display, window, title)) {
        found = window;
        return true;
    }
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool result = false;
    for (unsigned int index = 0; index < count && !result; ++index) {
        result = Search(display, children[index], title, found);
    }
    if (children != nullptr) {
        XFree(children);
    }
    return result;
}

} // namespace

XPointer::XPointer(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (display_ == nullptr) {
        failure_ = "cannot open X display " + display;
        return;
    }
    library_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        failure_ = "libXtst is not installed";
        return;
    }
    int event = 0;
    int error = 0;
    int major = 0;
    int minor = 0;
    using Query = int (*)(Display*, int*, int*, int*, int*);
    auto query = reinterpret_cast<Query>(dlsym(library_, "XTestQueryExtension"));
    if (query == nullptr || !query(Server(display_), &event, &error, &major, &minor)) {
        failure_ = "the X server has no XTEST extension";
    }
}

// The connection is closed before the library is unloaded, because libXtst can leave a close hook
// on it that XCloseDisplay calls. Either handle may be null after a failed construction.
XPointer::~XPointer() {
    if (display_ != nullptr) {
        XCloseDisplay(Server(display_));
    }
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

bool XPointer::FindWindow(const std::string& title, RECT& rect) {
    Display* display = Server(display_);
    Window window = 0;
    if (!Search(display, DefaultRootWindow(display), title, window)) {
        return false;
    }
    XWindowAttributes attributes;
    Window child = 0;
    int x = 0;
    int y = 0;
    // A window's own x and y are relative to its parent, so its corner 0,0 is translated to the
    // root window instead. A window of 480 by 640 placed at 10,20 gives 10,20,490,660. One that
    // exists but is not yet viewable counts as not found, so a caller can simply try again.
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state != IsViewable ||
        !XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child)) {
        return false;
    }
    rect = RECT{x, y, x + attributes.width, y + attributes.height};
    return true;
}

void XPointer::Click(int x, int y) {
    auto motion = reinterpret_cast<FakeMotion>(dlsym(library_, "XTestFakeMotionEvent"));
    auto button = reinterpret_cast<FakeButton>(dlsym(library_, "XTestFakeButtonEvent"));
    Display* display = Server(display_);
    // Screen -1 means the one the pointer is on. The move comes first because a button event
    // carries no position.
    motion(display, -1, x, y, 0);
    button(display, 1, True, 0);
    button(display, 1, False, 0);
    // Xlib buffers requests; without the flush the click could stay in this process.
    XFlush(display);
}

} // namespace display_test
