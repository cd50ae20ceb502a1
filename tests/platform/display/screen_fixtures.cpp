/*
 * Builds screen states by hand as plain data, with made-up handles and no live window behind them,
 * and helps to judge the pictures drawn from them. LayoutFor fixes the geometry; MainDialog,
 * WarningBox and TrayIconAt place their parts within it, and ScreenWith joins layout and windows
 * into one view. TestSources supplies icon pixels and a constant date text, while Compare and
 * KeepPicture work on finished pictures. MainDialog does not check its orientation against the
 * layout, so both must come from the same choice.
 */
#include "screen_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

#include <winuser.h>

#include "display/png_file.h"

namespace display_test {

namespace {

constexpr int BaseUnitX = 7;
constexpr int BaseUnitY = 13;
constexpr int TopBarHeight = 26;
constexpr int PanelHeight = 80;
constexpr int ComboFieldHeight = 21;
constexpr int ItemHeight = 15;
constexpr int OkButtonWidth = 32;

// Adds half the denominator before dividing, which rounds to nearest for products of zero and
// above: 9 * 7 / 4 becomes (63 + 2) / 4 = 16 for an exact 15.75. The product is formed in int and
// has to fit there.
int MulDiv(int value, int numerator, int denominator) {
    const int product = value * numerator;
    return (product + denominator / 2) / denominator;
}

struct TemplateControl {
    int id;
    platform::user::ControlKind kind;
    DWORD style;
    const char16_t* text;
    RECT portrait; // x, y, width, height in dialog units, stored in left, top, right, bottom
    RECT landscape;
};

using platform::user::ControlKind;

// Both layouts of the main dialog, in template order.
const TemplateControl MainDialogControls[] = {
    {1002,
     ControlKind::ComboBox,
     CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP,
     u"",
     {28, 11, 76, 98},
     {28, 11, 76, 98}},
    {1004,
     ControlKind::ComboBox,
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
     u"",
     {28, 26, 35, 102},
     {28, 26, 35, 102}},
    {1016, ControlKind::Button, WS_TABSTOP, u"About", {70, 26, 34, 12}, {70, 26, 34, 12}},
    {-1, ControlKind::Static, SS_LEFT | WS_GROUP, u"Port", {9, 13, 14, 8}, {9, 13, 14, 8}},
    {-1, ControlKind::Static, SS_LEFT | WS_GROUP, u"Baud", {9, 28, 18, 8}, {9, 28, 18, 8}},
    {-1, ControlKind::GroupBox, BS_GROUPBOX, u"Input", {3, 0, 107, 45}, {3, 0, 107, 43}},
    {1007,
     ControlKind::ComboBox,
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
     u"",
     {11, 58, 47, 50},
     {12, 52, 47, 32}},
    {1006,
     ControlKind::ListBox,
     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_BORDER | WS_VSCROLL,
     u"",
     {64, 58, 38, 23},
     {65, 52, 38, 27}},
    {1008, ControlKind::Button, WS_TABSTOP, u"Add", {11, 74, 47, 15}, {12, 67, 47, 12}},
    {1009, ControlKind::Button, WS_TABSTOP, u"Delete", {11, 93, 47, 15}, {109, 52, 47, 12}},
    {1010,
     ControlKind::Button,
     BS_MULTILINE | BS_CENTER | BS_VCENTER | WS_TABSTOP,
     u"START",
     {64, 83, 38, 12},
     {109, 67, 47, 12}},
    {2, ControlKind::Button, WS_TABSTOP, u"Exit", {64, 95, 21, 14}, {118, 24, 48, 16}},
    {1, ControlKind::Button, WS_TABSTOP, u"OK", {85, 95, 17, 14}, {118, 6, 48, 16}},
    {-1, ControlKind::GroupBox, BS_GROUPBOX, u"Output", {3, 48, 107, 63}, {3, 43, 163, 40}},
};

uint32_t IconPixel(int x, int y, int size) {
    const bool corner = (x < 2 || x >= size - 2) && (y < 2 || y >= size - 2);
    return corner ? 0x00000000u : (0xFF000000u | IconColor);
}

} // namespace

// The work area runs to the screen's lower edge and so overlaps the input panel: in portrait it
// spans 26 to 320, the panel 240 to 320. Without an ok button, that rectangle keeps ScreenLayout's
// default.
platform::user::ScreenLayout LayoutFor(Orientation orientation, bool okButton) {
    platform::user::ScreenLayout layout;
    layout.width = orientation == Orientation::Portrait ? 240 : 320;
    layout.height = orientation == Orientation::Portrait ? 320 : 240;
    layout.topBar = RECT{0, 0, layout.width, TopBarHeight};
    if (okButton) {
        layout.okButton = RECT{layout.width - OkButtonWidth, 0, layout.width, TopBarHeight};
    }
    layout.workArea = RECT{0, TopBarHeight, layout.width, layout.height};
    layout.inputPanel = RECT{0, layout.height - PanelHeight, layout.width, layout.height};
    return layout;
}

// Position and size are rounded separately, so a right edge can differ by a pixel from converting
// the sum: x 11 and width 47 give 19 + 82 = 101, while 58 units at once give 102. Adding the
// area's corner makes the result screen coordinates.
RECT DialogRect(const RECT& dialogArea, int x, int y, int width, int height) {
    const int left = dialogArea.left + MulDiv(x, BaseUnitX, 4);
    const int top = dialogArea.top + MulDiv(y, BaseUnitY, 8);
    return RECT{left, top, left + MulDiv(width, BaseUnitX, 4), top + MulDiv(height, BaseUnitY, 8)};
}

// Turns the table into controls in table order, with handles counting up from 0x101, then fills
// the lists. TrayIconAt puts the same dialog handle, 0x100, into its icons.
WindowView MainDialog(const platform::user::ScreenLayout& layout, Orientation orientation) {
    WindowView dialog;
    dialog.handle = reinterpret_cast<HWND>(0x100);
    dialog.title = u"Forkline V1.30";
    dialog.rect = layout.workArea;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | WS_VISIBLE;
    dialog.doneButton = true;
    uintptr_t nextHandle = 0x101;
    for (const TemplateControl& item : MainDialogControls) {
        const RECT& units = orientation == Orientation::Portrait ? item.portrait : item.landscape;
        ControlView control;
        control.handle = reinterpret_cast<HWND>(nextHandle++);
        control.id = item.id;
        control.kind = item.kind;
        control.style = WS_CHILD | WS_VISIBLE | item.style;
        control.text = item.text;
        const bool comboBox = item.kind == ControlKind::ComboBox;
        // A combo box passes height 0 because its bottom edge is set from the closed field just
        // below.
        control.rect = DialogRect(dialog.rect, units.left, units.top, units.right,
                                  comboBox ? 0 : units.bottom);
        if (comboBox) {
            // The template's height is that of the open list; closed, the box is one field.
            control.rect.bottom = control.rect.top + ComboFieldHeight;
            const RECT full =
                DialogRect(dialog.rect, units.left, units.top, units.right, units.bottom);
            // Counts the whole rows that fit below the closed field, and at least one however
            // short the template is. For 1002 the open height of 98 units is 159 pixels, so (159 -
            // 21 - 2) / 15 gives 9 rows and a list 9 * 15 + 2 = 137 pixels high.
            const int rows = std::max(1, (full.bottom - control.rect.bottom - 2) / ItemHeight);
            control.dropRect = RECT{full.left, control.rect.bottom, full.right,
                                    control.rect.bottom + rows * ItemHeight + 2};
        }
        if (comboBox || item.kind == ControlKind::ListBox) {
            control.itemHeight = ItemHeight;
        }
        dialog.controls.push_back(control);
    }
    // References are taken only after the loop has added its last control, since a later push_back
    // could leave them dangling.
    ControlView& input = Control(dialog, 1002);
    input.items = {u"COM1", u"COM2", u"COM5"};
    input.selection = 0;
    input.text = u"COM1";
    ControlView& baud = Control(dialog, 1004);
    baud.items = {u"110",   u"300",   u"600",   u"1200",  u"2400",   u"4800",   u"9600",  u"14400",
                  u"19200", u"38400", u"56000", u"57600", u"115200", u"128000", u"256000"};
    // Counted from zero, so 5 is "4800"; selection and text are set separately and have to agree.
    baud.selection = 5;
    baud.text = u"4800";
    ControlView& candidates = Control(dialog, 1007);
    candidates.items = {u"COM0", u"COM4", u"COM6", u"COM7", u"COM8", u"COM9"};
    candidates.selection = 0;
    candidates.text = u"COM0";
    candidates.scrollBar = true; // six items, five rows open
    ControlView& outputs = Control(dialog, 1006);
    outputs.items = {u"COM3"};
    return dialog;
}

// Returns the first match, so -1, which four controls of the main dialog share, finds the "Port"
// label. An absent id throws. The reference holds only while the window's control list is left
// unchanged.
ControlView& Control(WindowView& window, int id) {
    for (ControlView& control : window.controls) {
        if (control.id == id) {
            return control;
        }
    }
    throw std::out_of_range("no control " + std::to_string(id));
}

const ControlView& Control(const WindowView& window, int id) {
    return Control(const_cast<WindowView&>(window), id);
}

// Each step left is 20 pixels, 16 for the icon and 4 for the gap: on a 240 pixel screen index 0
// covers 188 to 204 and index 1 covers 168 to 184. The ok button's place stays free even when the
// layout has none.
platform::user::TrayIconView TrayIconAt(const platform::user::ScreenLayout& layout, size_t index) {
    const int right = layout.width - OkButtonWidth - 4 - static_cast<int>(index) * 20;
    const int top = (TopBarHeight - 16) / 2;
    return {reinterpret_cast<HWND>(0x100), 5000, TrayIcon, RECT{right - 16, top, right, top + 16}};
}

ScreenView ScreenWith(const platform::user::ScreenLayout& layout, std::vector<WindowView> windows) {
    ScreenView view;
    view.layout = layout;
    view.windows = std::move(windows);
    // The last window becomes the foreground one, so callers put it at the end. The handle is read
    // from the view because the parameter has been moved from.
    view.foreground = view.windows.empty() ? nullptr : view.windows.back().handle;
    return view;
}

// The height is fixed at 90 pixels and the text is not measured; in portrait the box spans 8,76 to
// 232,166. The text is stored twice, in messageText and in the message control.
WindowView WarningBox(const platform::user::ScreenLayout& layout, const std::u16string& text) {
    WindowView box;
    box.handle = reinterpret_cast<HWND>(0x200);
    box.title = u"Forkline";
    box.messageBox = true;
    box.messageBoxType = MB_OK | MB_ICONWARNING;
    box.messageText = text;
    box.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    box.className = u"DIALOG";
    const RECT& area = layout.workArea;
    box.rect = RECT{area.left + 8, area.top + 50, area.right - 8, area.top + 140};
    const RECT& rect = box.rect;
    ControlView icon;
    icon.handle = reinterpret_cast<HWND>(0x202);
    icon.kind = ControlKind::IconStatic;
    icon.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    icon.icon = reinterpret_cast<HICON>(0x7001); // the window system's own; no pixels here
    icon.rect = RECT{rect.left + 8, rect.top + 8, rect.left + 40, rect.top + 40};
    ControlView message;
    message.handle = reinterpret_cast<HWND>(0x203);
    message.kind = ControlKind::Static;
    message.style = WS_CHILD | WS_VISIBLE | SS_LEFT;
    message.text = text;
    message.rect = RECT{rect.left + 48, rect.top + 8, rect.right - 8, rect.top + 40};
    ControlView ok;
    ok.handle = reinterpret_cast<HWND>(0x201);
    ok.id = IDOK;
    ok.kind = ControlKind::Button;
    ok.style = WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON;
    ok.text = u"OK";
    const int centre = (rect.left + rect.right) / 2;
    ok.rect = RECT{centre - 28, rect.bottom - 30, centre + 28, rect.bottom - 8};
    // The window system lists the controls created first last (on top).
    box.controls = {ok, message, icon};
    return box;
}

platform::display::RenderSources TestSources() {
    platform::display::RenderSources sources;
    sources.icons = [](HICON icon, platform::display::IconImage& image) {
        // Size 0 stands for any handle other than the two known icons, such as the one in
        // WarningBox; the callback then returns false and leaves the image untouched.
        const int size = icon == ProgramIcon ? 32 : icon == TrayIcon ? 16 : 0;
        if (size == 0) {
            return false;
        }
        image.width = image.height = size;
        image.pixels.clear();
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                image.pixels.push_back(IconPixel(x, y, size));
            }
        }
        return true;
    };
    sources.dateLine = u"Wednesday, December 23, 2026";
    return sources;
}

Difference Compare(const Framebuffer& a, const Framebuffer& b) {
    Difference difference;
    // Starts inside out so that the first differing pixel sets all four edges: a lone difference
    // at 5,7 gives 5,7 to 6,8, with right and bottom one past the pixel. The loops follow a's
    // size, so b must match it.
    RECT bounds{b.Width(), b.Height(), 0, 0};
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (a.At(x, y) != b.At(x, y)) {
                ++difference.count;
                bounds =
                    RECT{std::min<LONG>(bounds.left, x), std::min<LONG>(bounds.top, y),
                         std::max<LONG>(bounds.right, x + 1), std::max<LONG>(bounds.bottom, y + 1)};
            }
        }
    }
    // Keeps the inside-out start value from reaching the caller when nothing differs.
    if (difference.count > 0) {
        difference.bounds = bounds;
    }
    return difference;
}

void KeepPicture(const Framebuffer& screen, const std::string& name) {
    const char* folder = std::getenv("FORKLINE_DISPLAY_TEST_PICTURES");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    std::string error;
    if (!platform::display::WritePng(screen, std::string(folder) + "/" + name + ".png", error)) {
        ADD_FAILURE() << error;
    }
}

// Shared edges count as inside, so a rectangle contains itself.
bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::string Describe(const RECT& rect) {
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " - " +
           std::to_string(rect.right) + "," + std::to_string(rect.bottom);
}

} // namespace display_test
