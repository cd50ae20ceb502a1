#include "display/renderer.h"

#include "display/chrome.h"
#include "display/window_drawing.h"

#include <winuser.h>

namespace platform::display {

namespace {

bool HasCaption(const user::WindowView& window) {
    return (window.style & WS_CAPTION) == WS_CAPTION;
}

// The top bar names the foreground window when it has a caption, else the topmost window
// that has one (a captionless window's text is its content, not a title), else the
// desktop. One line of it.
std::u16string TopBarTitle(const user::ScreenView& view) {
    const user::WindowView* named = nullptr;
    for (const user::WindowView& window : view.windows) {
        if (HasCaption(window)) {
            named = &window;
        }
    }
    for (const user::WindowView& window : view.windows) {
        if (window.handle == view.foreground && view.foreground != nullptr && HasCaption(window)) {
            named = &window;
        }
    }
    if (named == nullptr) {
        return view.windows.empty() ? u"Start" : u"";
    }
    const std::u16string& title = named->title;
    return title.substr(0, title.find_first_of(u"\r\n"));
}

} // namespace

Framebuffer RenderScreen(const user::ScreenView& view, const RenderSources& sources) {
    Framebuffer framebuffer(view.layout.width, view.layout.height);
    DrawDesktop(framebuffer, view.layout, sources.dateLine);
    for (const user::WindowView& window : view.windows) {
        DrawWindow(framebuffer, window, sources.icons);
    }
    if (view.inputPanelUp) {
        DrawInputPanel(framebuffer, view.layout.inputPanel, sources.panelKeys);
    }
    DrawTopBar(framebuffer, view, TopBarTitle(view), sources.icons);
    return framebuffer;
}

} // namespace platform::display
