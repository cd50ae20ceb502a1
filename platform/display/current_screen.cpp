// The screen as the window system shows it now, with the host's date on the desktop.
#include <chrono>
#include <ctime>

#include "display/desktop_date.h"
#include "display/display.h"
#include "display/renderer.h"
#include "user/screen_model.h"

namespace platform::display {

namespace {

std::u16string TodayLine() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return {};
    }
    return DesktopDateLine(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday);
}

bool WindowSystemIcon(HICON icon, IconImage& image) {
    return user::GetIconPixels(icon, image.width, image.height, image.pixels);
}

} // namespace

Framebuffer RenderCurrentScreen() {
    RenderSources sources;
    sources.icons = WindowSystemIcon;
    sources.dateLine = TodayLine();
    return RenderScreen(user::SnapshotScreen(), sources);
}

} // namespace platform::display
