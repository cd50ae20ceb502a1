// The input path: a stylus point is hit-tested on the geometry the snapshot reports (top
// bar, input panel, open drop-down lists, then windows top first and their controls), and
// the message goes to the thread that owns what was hit. Each call waits until that thread
// has handled it, or two seconds.
#include <winuser.h>

#include "user/control_geometry.h"
#include "user/input_panel.h"
#include "user/messaging.h"
#include "user/screen_layout.h"
#include "user/screen_model.h"
#include "user/z_order.h"

namespace platform::user {
namespace {

constexpr auto InputDeadline = std::chrono::seconds(2);

enum class TargetKind { None, Window, Tray, OkButton, PanelKey };

// What a stylus point hit. `window` is filled for Window and OkButton, `tray` for Tray and `key`
// for PanelKey. The icon and key are copies, so a captured target does not depend on the icon list
// or panel staying as they were at Down.
struct InputTarget {
    TargetKind kind = TargetKind::None;
    HWND window = nullptr;
    TrayIcon tray;
    InputPanelKey key;
};

// The capture of the stylus: what the last Down hit gets the Moves and the Up.
InputTarget& Captured() {
    // InjectStylus uses this only with the window system's lock held, so it has no lock of its
    // own.
    static auto* captured = new InputTarget;
    return *captured;
}

// Plain labels and group boxes let a tap through to a later sibling or to the window behind them.
bool TransparentToTaps(const Window& control) {
    if (control.kind == WindowKind::Static) {
        return (control.style & SS_NOTIFY) == 0;
    }
    // BS_GROUPBOX is a value of the type field, not a flag, so the style is masked before
    // comparing.
    return control.kind == WindowKind::Button && (control.style & BS_TYPEMASK) == BS_GROUPBOX;
}

// An open list of the foreground window holds the stylus: a tap anywhere goes to its combo
// box, which closes it.
HWND OpenDropDownLocked() {
    HWND foreground = System().foreground;
    for (auto& [handle, window] : System().windows) {
        // The map holds the controls of all windows; the top-level test leaves out a list still
        // open in a background window.
        if (window->kind == WindowKind::ComboBox && window->control.droppedDown &&
            ShownLocked(*window) && TopLevelOf(handle) == foreground) {
            return handle;
        }
    }
    return nullptr;
}

// The z-order is stored bottom first, so walking it backwards meets the topmost window first. The
// first visible window that contains the point settles the result, and its first matching child
// takes precedence over the window itself.
InputTarget HitWindowsLocked(POINT point) {
    InputTarget target;
    const auto& order = System().zOrder;
    for (auto handle = order.rbegin(); handle != order.rend(); ++handle) {
        std::shared_ptr<Window> window = FindWindowLocked(*handle);
        if (!window || !window->visible || !Contains(window->rect, point)) {
            continue;
        }
        if (!window->enabled) {
            return target; // a disabled window takes no taps, nor does what lies below it
        }
        for (HWND child : window->children) {
            std::shared_ptr<Window> control = FindWindowLocked(child);
            if (!control || !control->visible || TransparentToTaps(*control) ||
                !Contains(ScreenRectLocked(*control), point)) {
                continue;
            }
            // A disabled control swallows the tap: the kind stays None and the window behind it
            // gets nothing.
            if (control->enabled) {
                target.kind = TargetKind::Window;
                target.window = child;
            }
            return target;
        }
        target.kind = TargetKind::Window;
        target.window = *handle;
        return target;
    }
    return target;
}

// Regions are tried from the topmost down. The top bar and the input panel return even when the
// point hits nothing in them, so a tap on an empty spot there never reaches a window below.
InputTarget HitTestLocked(POINT point) {
    WindowSystem& system = System();
    InputTarget target;
    std::shared_ptr<Window> foreground = FindWindowLocked(system.foreground);
    ScreenLayout layout =
        ComputeLayout(foreground && foreground->dialog.doneButton, system.inputPanelUp);
    if (Contains(layout.topBar, point)) {
        if (foreground && Contains(layout.okButton, point)) {
            target.kind = TargetKind::OkButton;
            target.window = foreground->handle;
            return target;
        }
        std::vector<RECT> rects = TrayIconRects(layout, system.tray.size());
        for (size_t index = 0; index < rects.size(); ++index) {
            if (Contains(rects[index], point)) {
                target.kind = TargetKind::Tray;
                target.tray = system.tray[index];
                return target;
            }
        }
        return target;
    }
    if (system.inputPanelUp && Contains(layout.inputPanel, point)) {
        for (const InputPanelKey& key : InputPanelKeys(layout.inputPanel)) {
            if (Contains(key.rect, point)) {
                target.kind = TargetKind::PanelKey;
                target.key = key;
            }
        }
        return target;
    }
    // Tested after the bar and the panel, which therefore keep working while a list is open, but
    // before the windows, so that a tap elsewhere reaches the combo box.
    if (HWND dropped = OpenDropDownLocked()) {
        target.kind = TargetKind::Window;
        target.window = dropped;
        return target;
    }
    return HitWindowsLocked(point);
}

// The window keys go to: the focus of the foreground window's thread, when it lies in that
// window, else the window itself; nothing when it is disabled.
HWND KeyTargetLocked() {
    std::shared_ptr<Window> foreground = FindWindowLocked(System().foreground);
    if (!foreground) {
        return nullptr;
    }
    HWND focus = foreground->thread->focus;
    std::shared_ptr<Window> focused = FindWindowLocked(focus);
    // Focus belongs to a thread, which may own several top-level windows, so it counts only when
    // it lies inside the foreground one.
    if (!focused || TopLevelOf(focus) != foreground->handle) {
        focused = foreground;
    }
    return focused->enabled ? focused->handle : nullptr;
}

// Brings the top-level window of a tapped control to the front. When it is already in the
// foreground, no screen change is reported.
void ActivateLocked(HWND window) {
    HWND topLevel = TopLevelOf(window);
    if (topLevel != nullptr && topLevel != System().foreground) {
        RaiseLocked(topLevel);
        System().foreground = topLevel;
        ScreenChangedLocked();
    }
}

// Packs the offset from the window's top left corner as two signed 16-bit values. For a window at
// (20, 50), the point (35, 45) gives x = 15 and y = -5; negative values arise when a captured
// stylus leaves the window.
LPARAM ClientPointLocked(HWND window, POINT point) {
    std::shared_ptr<Window> target = FindWindowLocked(window);
    RECT rect = target ? ScreenRectLocked(*target) : RECT{};
    return MAKELPARAM(static_cast<short>(point.x - rect.left),
                      static_cast<short>(point.y - rect.top));
}

void WaitHandledLocked(std::unique_lock<std::mutex>& held,
                       const std::shared_ptr<InputCompletion>& completion) {
    // Waiting releases the lock, so other threads can use the window system meanwhile.
    // `inputHandled` is shared by all inputs, so the predicate checks this input's own flag. Past
    // the deadline the call returns without reporting it.
    System().inputHandled.wait_for(held, InputDeadline, [&] { return completion->done; });
}

// Posts the messages of one key; the completion rides on the last one.
void PostKeyLocked(HWND target, UINT virtualKey, WCHAR character,
                   const std::shared_ptr<InputCompletion>& completion) {
    // A key with a character goes out as WM_CHAR alone, without key messages. InjectKey passes 0
    // and so gets the down and up pair.
    if (character != 0) {
        PostToQueueLocked(target, WM_CHAR, character, 1, completion);
        return;
    }
    PostToQueueLocked(target, WM_KEYDOWN, virtualKey, 1);
    PostToQueueLocked(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u), completion);
}

// Each path must either post `completion` with a message or reach the end of the function, which
// completes it at once. A path that did neither would keep the caller waiting for the full
// deadline.
void DeliverStylusLocked(StylusAction action, const InputTarget& target, POINT point,
                         const std::shared_ptr<InputCompletion>& completion) {
    switch (target.kind) {
    case TargetKind::Window: {
        UINT message = action == StylusAction::Down   ? WM_LBUTTONDOWN
                       : action == StylusAction::Move ? WM_MOUSEMOVE
                                                      : WM_LBUTTONUP;
        // The button counts as held during Down and Move, and as released by Up.
        WPARAM buttons = action == StylusAction::Up ? 0 : 1;
        PostToQueueLocked(target.window, message, buttons, ClientPointLocked(target.window, point),
                          completion);
        return;
    }
    case TargetKind::Tray:
        // The owner gets its chosen message with the icon's id in wParam and the mouse message in
        // lParam. Moves, and icons without a callback message, are dropped.
        if (action != StylusAction::Move && target.tray.callbackMessage != 0) {
            LPARAM mouse = action == StylusAction::Down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            PostToQueueLocked(target.tray.owner, target.tray.callbackMessage, target.tray.id, mouse,
                              completion);
            return;
        }
        break;
    case TargetKind::OkButton:
        // The button acts on Up, and only if the stylus is still over it, so sliding off before
        // lifting cancels the press.
        if (action == StylusAction::Up) {
            std::shared_ptr<Window> foreground = FindWindowLocked(target.window);
            ScreenLayout layout = ComputeLayout(true, false);
            if (foreground && Contains(layout.okButton, point)) {
                PostToQueueLocked(target.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0,
                                  completion);
                return;
            }
        }
        break;
    case TargetKind::PanelKey:
        // Panel keys act on Down; the Move and Up that follow complete at once. The receiving
        // window is looked up now, not captured.
        if (action == StylusAction::Down) {
            if (HWND keyTarget = KeyTargetLocked()) {
                PostKeyLocked(keyTarget, target.key.virtualKey, target.key.character, completion);
                return;
            }
        }
        break;
    case TargetKind::None:
        break;
    }
    std::shared_ptr<InputCompletion> nothingToDeliver = completion;
    CompleteInputLocked(nothingToDeliver);
}

} // namespace

// Down chooses the target and captures it. Move and Up go to that same target wherever the point
// is by then, and Up ends the capture. A Move with no Down before it finds the kind None and
// completes immediately.
void InjectStylus(StylusAction action, int x, int y) {
    POINT point{x, y};
    auto completion = std::make_shared<InputCompletion>();
    std::unique_lock held(System().lock);
    InputTarget target;
    if (action == StylusAction::Down) {
        target = HitTestLocked(point);
        Captured() = target;
        if (target.kind == TargetKind::Window) {
            // Activation comes before posting, so the window is already in the foreground when its
            // thread handles the press.
            ActivateLocked(target.window);
        }
    } else {
        target = Captured();
        if (action == StylusAction::Up) {
            Captured() = InputTarget{};
        }
    }
    // The lock is free between calls, so the captured window may have been destroyed since Down;
    // the input then completes without a message.
    if (target.kind == TargetKind::Window && !FindWindowLocked(target.window)) {
        target = InputTarget{};
    }
    DeliverStylusLocked(action, target, point, completion);
    WaitHandledLocked(held, completion);
}

// The first call waits for the press to be handled, so the release normally follows a finished
// Down. After a timeout it is sent all the same.
void InjectTap(int x, int y) {
    InjectStylus(StylusAction::Down, x, y);
    InjectStylus(StylusAction::Up, x, y);
}

void InjectKey(UINT virtualKey) {
    auto completion = std::make_shared<InputCompletion>();
    std::unique_lock held(System().lock);
    HWND target = KeyTargetLocked();
    if (target == nullptr) {
        return;
    }
    PostKeyLocked(target, virtualKey, 0, completion);
    WaitHandledLocked(held, completion);
}

void InjectText(const std::u16string& text) {
    if (text.empty()) {
        return;
    }
    auto completion = std::make_shared<InputCompletion>();
    std::unique_lock held(System().lock);
    HWND target = KeyTargetLocked();
    if (target == nullptr) {
        return;
    }
    // Posts all but the last character: for "abc", a and b go here and c below with the
    // completion, so one wait covers the whole text. The lock is held throughout, so no other
    // injected input lands between the characters.
    for (size_t index = 0; index + 1 < text.size(); ++index) {
        PostToQueueLocked(target, WM_CHAR, text[index], 1);
    }
    PostToQueueLocked(target, WM_CHAR, text.back(), 1, completion);
    WaitHandledLocked(held, completion);
}

} // namespace platform::user
