// The screen as the window system shows it now, with the host's date on the desktop.
#include <chrono>
#include <ctime>

#include "display/desktop_date.h"
#include "display/display.h"
#include "display/renderer.h"
#include "user/input_panel.h"
#include "user/screen_model.h"

namespace platform::display {

namespace {

std::u16string TodayLine() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // If the local time can't be worked out, the desktop gets an empty date line.
    if (localtime_r(&now, &local) == nullptr) {
        return {};
    }
    // `tm_year` counts from 1900 and `tm_mon` from 0, so 126 and 11 become 2026 and 12. `tm_wday`
    // already starts at 0 for Sunday and passes unchanged.
    return DesktopDateLine(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday);
}

bool WindowSystemIcon(HICON icon, IconImage& image) {
    return user::GetIconPixels(icon, image.width, image.height, image.pixels);
}

std::vector<PanelKey> PanelKeys(const user::ScreenView& view) {
    std::vector<PanelKey> keys;
    // With the panel down the list stays empty, whatever rectangle the layout holds for it.
    if (view.inputPanelUp) {
        for (const user::InputPanelKey& key : user::InputPanelKeys(view.layout.inputPanel)) {
            keys.push_back(PanelKey{key.rect, key.label, false});
        }
    }
    return keys;
}

} // namespace

Framebuffer RenderCurrentScreen() {
    // One snapshot serves both the panel keys and the rendering, so the two can't disagree about
    // whether the panel is up.
    const user::ScreenView view = user::SnapshotScreen();
    RenderSources sources;
    sources.icons = WindowSystemIcon;
    sources.panelKeys = PanelKeys(view);
    sources.dateLine = TodayLine();
    return RenderScreen(view, sources);
}

} // namespace platform::display
