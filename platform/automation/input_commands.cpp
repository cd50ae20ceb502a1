// tap, tap-control, choose, type and key: input through the screen's real input path. Each
// Inject call returns once the receiving thread has handled the input, or after 2 s.
#include <windows.h>

#include <optional>

#include "automation/command_text.h"
#include "automation/commands.h"
#include "automation/screen_lookup.h"
#include "kernel/utf.h"
#include "user/control_geometry.h"

namespace platform::automation {
namespace {

struct NamedKey {
    const char* name;
    UINT virtualKey;
};

// PressKey repeats these names in its error text, so a new key has to be added in both places.
constexpr NamedKey Keys[] = {
    {"Enter", VK_RETURN}, {"Escape", VK_ESCAPE}, {"Tab", VK_TAB},
    {"Up", VK_UP},        {"Down", VK_DOWN},     {"Backspace", VK_BACK},
};

void TapAt(POINT point) {
    user::InjectTap(point.x, point.y);
}

// A title left out becomes an empty string, which FindTargetWindow receives like any other title.
std::string OptionalTitle(const Arguments& arguments, size_t position) {
    return arguments.size() > position ? arguments[position] : std::string();
}

// The control of the target window as the screen shows it now; null with `error` set when
// there is no such window or control, or it does not show.
const user::ControlView* ShownControl(const user::ScreenView& view, int id,
                                      const std::string& title, const user::WindowView*& window,
                                      std::string& error) {
    window = FindTargetWindow(view, title);
    if (window == nullptr) {
        error = "no such window";
        return nullptr;
    }
    const user::ControlView* control = FindControl(*window, id);
    if (control == nullptr) {
        error = "no control " + std::to_string(id);
        return nullptr;
    }
    if (!control->visible) {
        error = "control " + std::to_string(id) + " does not show";
        return nullptr;
    }
    return control;
}

std::optional<user::ControlView> CurrentControl(int id, const std::string& title,
                                                std::string& error) {
    user::ScreenView view = user::SnapshotScreen();
    const user::WindowView* window = nullptr;
    const user::ControlView* control = ShownControl(view, id, title, window, error);
    return control != nullptr ? std::optional(*control) : std::nullopt;
}

// The control, when a tap would reach it. A disabled control, or any control of a disabled
// window, takes no taps: a command that taps it fails and says so, rather than report a tap
// that did nothing.
std::optional<user::ControlView> TappableControl(int id, const std::string& title,
                                                 std::string& error) {
    user::ScreenView view = user::SnapshotScreen();
    const user::WindowView* window = nullptr;
    const user::ControlView* control = ShownControl(view, id, title, window, error);
    if (control == nullptr) {
        return std::nullopt;
    }
    if (!control->enabled || !window->enabled) {
        error = "control " + std::to_string(id) +
                (control->enabled ? " is in a disabled window" : " is disabled") +
                ": a tap would do nothing";
        return std::nullopt;
    }
    return *control;
}

// Screen points travel as 16-bit halves of a message parameter.
constexpr int32_t LowestCoordinate = -0x8000;
// A larger value would change its meaning on the way: 40000 kept in 16 bits reads back as -25536.
constexpr int32_t HighestCoordinate = 0x7FFF;

// Control ids are limited to 16 bits, the width WM_COMMAND has for them in its low word.
bool ParseControlId(const std::string& text, int& id, std::string& error) {
    return NumberArgument(text, "ID", 0, 0xFFFF, id, error);
}

// The arrow of a combo box opens its list whether or not it has an edit field.
POINT ComboArrowOf(const RECT& rect) {
    return POINT{rect.right - user::ComboArrowWidthPixels / 2,
                 rect.top + (rect.bottom - rect.top) / 2};
}

// An open combo box shows its list in a rectangle apart from the control's own; a list box is its
// own list.
RECT ListRectOf(const user::ControlView& control) {
    return control.kind == user::ControlKind::ComboBox ? control.dropRect : control.rect;
}

// One row up or down, by a tap on the upper or lower half of the list's scroll bar.
void ScrollTowards(const user::ControlView& control, int item) {
    // For a list from top 100 to bottom 200 the tap goes to y 125 to scroll up and to y 175 to
    // scroll down. The right edge lies just outside the rectangle, hence the 1 taken off before
    // half the bar's width. The caller has found that the item does not show, so an item not above
    // `topIndex` must lie below the visible rows.
    RECT list = ListRectOf(control);
    int height = list.bottom - list.top;
    int x = list.right - 1 - user::ScrollBarWidth / 2;
    int y = item < control.topIndex ? list.top + height / 4 : list.top + height * 3 / 4;
    TapAt(POINT{x, y});
}

// The text must match exactly, including case. Of several equal items the first is taken; -1 means
// none.
int IndexOfItem(const user::ControlView& control, const std::u16string& text) {
    for (size_t index = 0; index < control.items.size(); ++index) {
        if (control.items[index] == text) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

// Taps the item, scrolling the open list (or the list box) one row at a time until it shows.
Output TapItem(int id, const std::string& title, int item) {
    std::string error;
    for (;;) {
        // Each round works from the control's present state, not from the last round's. With five
        // rows showing from index 0, item 7 takes three scroll taps, until rows 3 to 7 show, and
        // then the tap on the item itself. For a combo box the list must already be open, which
        // Choose sees to.
        std::optional<user::ControlView> control = CurrentControl(id, title, error);
        if (!control) {
            return ErrorLine(error);
        }
        RECT itemRect{};
        if (user::ListItemRect(*control, item, itemRect)) {
            TapAt(CentreOf(itemRect));
            return {};
        }
        int before = control->topIndex;
        // With no scroll bar, the scrolling tap would hit a row of the list and select it.
        if (!control->scrollBar) {
            return ErrorLine("item does not show");
        }
        ScrollTowards(*control, item);
        std::optional<user::ControlView> after = CurrentControl(id, title, error);
        // Every round must move the list or give up here, which keeps the loop from running
        // forever when the list is at its end or the receiving thread does not react in time.
        if (!after || after->topIndex == before) {
            return ErrorLine("cannot scroll to the item");
        }
    }
}

} // namespace

Output Tap(const Arguments& arguments) {
    if (arguments.size() != 2) {
        return ErrorLine("usage: tap X Y");
    }
    int32_t x = 0;
    int32_t y = 0;
    std::string error;
    // Y is parsed only once X is valid, so `error` speaks of the first bad argument. No tap is
    // sent unless both are good.
    if (!NumberArgument(arguments[0], "X", LowestCoordinate, HighestCoordinate, x, error) ||
        !NumberArgument(arguments[1], "Y", LowestCoordinate, HighestCoordinate, y, error)) {
        return ErrorLine("tap: " + error);
    }
    TapAt(POINT{x, y});
    return {};
}

Output TapControl(const Arguments& arguments) {
    if (arguments.empty() || arguments.size() > 2) {
        return ErrorLine("usage: tap-control ID [TITLE]");
    }
    int id = 0;
    std::string error;
    if (!ParseControlId(arguments[0], id, error)) {
        return ErrorLine("tap-control: " + error);
    }
    std::optional<user::ControlView> control =
        TappableControl(id, OptionalTitle(arguments, 1), error);
    if (!control) {
        return ErrorLine(error);
    }
    TapAt(CentreOf(control->rect));
    return {};
}

Output Choose(const Arguments& arguments) {
    if (arguments.size() < 2 || arguments.size() > 3) {
        return ErrorLine("usage: choose ID TEXT [TITLE]");
    }
    int id = 0;
    std::string error;
    if (!ParseControlId(arguments[0], id, error)) {
        return ErrorLine("choose: " + error);
    }
    std::string title = OptionalTitle(arguments, 2);
    std::optional<user::ControlView> control = TappableControl(id, title, error);
    if (!control) {
        return ErrorLine(error);
    }
    bool combo = control->kind == user::ControlKind::ComboBox;
    if (!combo && control->kind != user::ControlKind::ListBox) {
        return ErrorLine("control " + arguments[0] + " is neither a combo box nor a list box");
    }
    int item = IndexOfItem(*control, Utf8ToUtf16(arguments[1]));
    if (item < 0) {
        return ErrorLine("no item " + QuoteText(arguments[1]) + " in control " + arguments[0]);
    }
    if (combo && !control->droppedDown) {
        TapAt(ComboArrowOf(control->rect));
        control = CurrentControl(id, title, error);
        if (!control || !control->droppedDown) {
            return ErrorLine("the list of control " + arguments[0] + " does not open");
        }
    }
    return TapItem(id, title, item);
}

Output TypeText(const Arguments& arguments) {
    if (arguments.empty()) {
        return ErrorLine("usage: type TEXT");
    }
    std::string text = arguments[0];
    // Arguments are joined by one space each, so a run of spaces survives only inside quotes: a
    // and b typed three spaces apart arrive as "a b".
    for (size_t index = 1; index < arguments.size(); ++index) {
        text += " " + arguments[index];
    }
    user::InjectText(Utf8ToUtf16(text));
    return {};
}

Output PressKey(const Arguments& arguments) {
    if (arguments.size() != 1) {
        return ErrorLine("usage: key NAME");
    }
    for (const NamedKey& key : Keys) {
        // Names are compared with their case: "Enter" works, "enter" is refused.
        if (arguments[0] == key.name) {
            user::InjectKey(key.virtualKey);
            return {};
        }
    }
    return ErrorLine("unknown key " + arguments[0] +
                     " (Enter, Escape, Tab, Up, Down or Backspace)");
}

} // namespace platform::automation
