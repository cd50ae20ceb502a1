#include "display/renderer.h"

#include "display/chrome.h"
#include "display/window_drawing.h"

namespace platform::display {

namespace {

// The top bar names the foreground window; the desktop's own name when there is none.
std::u16string TopBarTitle(const user::ScreenView& view) {
    for (const user::WindowView& window : view.windows) {
        if (window.handle == view.foreground && view.foreground != nullptr) {
            return window.title;
        }
    }
    return view.windows.empty() ? u"Start" : view.windows.back().title;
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
