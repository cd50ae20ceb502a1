// Hand-built screens for the renderer: the main dialog's two layouts as the window system
// lays them out, message boxes and the desktop.
#pragma once

#include <map>
#include <string>

#include "display/framebuffer.h"
#include "display/renderer.h"
#include "user/screen_model.h"

namespace display_test {

using platform::display::Framebuffer;
using platform::user::ControlView;
using platform::user::ScreenView;
using platform::user::WindowView;

enum class Orientation { Portrait, Landscape };

// 240x320 or 320x240 with a 26-pixel top bar; the "ok" button at the bar's right end (when
// the foreground dialog has one); the input panel over the bottom 80 pixels.
platform::user::ScreenLayout LayoutFor(Orientation orientation, bool okButton = true);

// Dialog units to pixels for the dialog font (base units 7 by 13, rounded as MulDiv does).
RECT DialogRect(const RECT& dialogArea, int x, int y, int width, int height);

// Dialog 108 (portrait) or 109 (landscape), full screen below the top bar, idle: every
// control enabled, "START" on button 1010, a few ports in the lists.
WindowView MainDialog(const platform::user::ScreenLayout& layout, Orientation orientation);

ControlView& Control(WindowView& window, int id);
const ControlView& Control(const WindowView& window, int id);

// The notification icon `index` as the window system places it: 16 pixels square, left of
// the "ok" button's place, the first rightmost.
platform::user::TrayIconView TrayIconAt(const platform::user::ScreenLayout& layout, size_t index);

ScreenView ScreenWith(const platform::user::ScreenLayout& layout, std::vector<WindowView> windows);

// A warning message box as the window system builds it over the work area: its icon, text
// and OK button are controls.
WindowView WarningBox(const platform::user::ScreenLayout& layout, const std::u16string& text);

// Icons known to the tests: 101 is a 32x32 picture, 103 a 16x16 one; both have transparent
// corners. Pixels are solid `IconColor` elsewhere.
inline const HICON ProgramIcon = reinterpret_cast<HICON>(101);
inline const HICON TrayIcon = reinterpret_cast<HICON>(103);
inline constexpr uint32_t IconColor = 0xE03020;
platform::display::RenderSources TestSources();

// Pixels that differ between two renderings of the same size.
struct Difference {
    int count = 0;
    RECT bounds{}; // empty when nothing differs
};
Difference Compare(const Framebuffer& a, const Framebuffer& b);

// Writes the picture to FORKLINE_DISPLAY_TEST_PICTURES/NAME.png when that variable names a
// folder, for a person to look at.
void KeepPicture(const Framebuffer& screen, const std::string& name);

bool Contains(const RECT& outer, const RECT& inner);
std::string Describe(const RECT& rect);

} // namespace display_test
