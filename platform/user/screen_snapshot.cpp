// SnapshotScreen and the screen generation: a consistent copy of what shows, taken under
// the window system's lock, so a busy thread's windows show in their last state.
#include <unistd.h>

#include "user/control_geometry.h"
#include "user/screen_layout.h"
#include "user/screen_model.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

// Buttons and group boxes share one window kind, as do texts and icons, so the type bits of the
// style tell them apart. The type is a number rather than a set of flags, so the masked value has
// to be compared whole.
ControlKind KindOf(const Window& control) {
    switch (control.kind) {
    case WindowKind::Button:
        return (control.style & BS_TYPEMASK) == BS_GROUPBOX ? ControlKind::GroupBox
                                                            : ControlKind::Button;
    case WindowKind::Static:
        return (control.style & SS_TYPEMASK) == SS_ICON ? ControlKind::IconStatic
                                                        : ControlKind::Static;
    case WindowKind::ComboBox:
        return ControlKind::ComboBox;
    case WindowKind::ListBox:
        return ControlKind::ListBox;
    case WindowKind::Edit:
        return ControlKind::Edit;
    default:
        return ControlKind::Other;
    }
}

// The caller holds the window system's lock, because the geometry and the owning thread's focus
// are read along with the control itself. Everything is copied by value, so the view stays usable
// after the lock is released.
ControlView ViewOfControlLocked(const Window& control) {
    ControlView view;
    view.handle = control.handle;
    view.id = control.id;
    view.kind = KindOf(control);
    view.style = control.style;
    view.text = control.text;
    view.rect = ScreenRectLocked(control);
    view.enabled = control.enabled;
    view.visible = ShownLocked(control);
    // Focus is kept per thread, so one snapshot can hold a focused control for each of several
    // threads.
    view.focused = control.thread->focus == control.handle;
    view.pressed = control.control.pressed;
    view.items = control.control.items;
    view.selection = control.control.selection;
    view.topIndex = control.control.topIndex;
    view.droppedDown = control.control.droppedDown;
    view.icon = control.control.icon;
    view.className = control.className;
    // The low two bits hold the combo box type. A drop-down list only offers its entries and has
    // no text to type into, so its caret stays at -1 even with the focus.
    bool editable = control.kind == WindowKind::Edit || (control.kind == WindowKind::ComboBox &&
                                                         (control.style & 0x3) != CBS_DROPDOWNLIST);
    if (view.focused && editable) {
        view.caret = control.control.caret;
    }
    if (control.kind == WindowKind::ListBox) {
        view.itemHeight = ListItemHeight();
        view.scrollBar = ListBoxGeometryLocked(control).scrollBar;
    }
    if (control.kind == WindowKind::ComboBox) {
        view.itemHeight = ListItemHeight();
        // While the list is closed, dropRect stays empty and scrollBar false.
        if (control.control.droppedDown) {
            ListGeometry drop = DropListGeometryLocked(control);
            view.dropRect = drop.rect;
            view.scrollBar = drop.scrollBar;
        }
    }
    return view;
}

WindowView ViewOfWindowLocked(const Window& window) {
    WindowView view;
    view.handle = window.handle;
    view.title = window.text;
    view.rect = window.rect;
    view.style = window.style;
    view.enabled = window.enabled;
    view.doneButton = window.dialog.doneButton;
    view.messageBox = window.dialog.messageBox;
    view.messageBoxType = window.dialog.messageBoxType;
    view.messageText = window.dialog.messageText;
    view.className = window.className;
    view.visible = window.visible;
    view.shownOnce = window.shownOnce;
    view.processId = static_cast<DWORD>(getpid());
    // Controls created first lie on top, so the list runs from the last one.
    for (auto child = window.children.rbegin(); child != window.children.rend(); ++child) {
        if (std::shared_ptr<Window> control = FindWindowLocked(*child)) {
            view.controls.push_back(ViewOfControlLocked(*control));
        }
    }
    return view;
}

} // namespace

// One lock spans the whole copy, so layout, windows and tray belong to the same moment. The
// foreground window is looked up first because its dialog state decides whether the layout gets an
// "ok" button.
ScreenView SnapshotScreen() {
    WindowSystem& system = System();
    std::lock_guard guard(system.lock);
    ScreenView view;
    std::shared_ptr<Window> foreground = FindWindowLocked(system.foreground);
    // A foreground handle whose window is gone is reported as null.
    view.foreground = foreground ? foreground->handle : nullptr;
    view.inputPanelUp = system.inputPanelUp;
    view.layout = ComputeLayout(foreground && foreground->dialog.doneButton, system.inputPanelUp);
    for (HWND handle : system.zOrder) {
        std::shared_ptr<Window> window = FindWindowLocked(handle);
        if (window && window->visible) {
            view.windows.push_back(ViewOfWindowLocked(*window));
        }
    }
    std::vector<RECT> trayRects = TrayIconRects(view.layout, system.tray.size());
    // The rectangles were made for this same tray size and the lock is still held, so one index
    // fits both lists.
    for (size_t index = 0; index < system.tray.size(); ++index) {
        const TrayIcon& icon = system.tray[index];
        view.tray.push_back(TrayIconView{icon.owner, icon.id, icon.icon, trayRects[index]});
    }
    return view;
}

std::vector<WindowView> SnapshotTopLevelWindows() {
    WindowSystem& system = System();
    std::lock_guard guard(system.lock);
    std::vector<WindowView> windows;
    for (HWND handle : system.zOrder) {
        if (std::shared_ptr<Window> window = FindWindowLocked(handle)) {
            windows.push_back(ViewOfWindowLocked(*window));
        }
    }
    return windows;
}

// Works on the copied view alone and takes no lock. An entry counts only when its whole row fits
// inside the one-pixel border, and rect is left untouched when the answer is false.
bool ListItemRect(const ControlView& control, int item, RECT& rect) {
    bool combo = control.kind == ControlKind::ComboBox;
    // An item height of zero also turns away the control kinds without a list, since the snapshot
    // sets a height only for list boxes and combo boxes.
    if ((combo && !control.droppedDown) || control.itemHeight <= 0 || item < 0 ||
        item >= static_cast<int>(control.items.size())) {
        return false;
    }
    // The same border and scroll bar as the list geometry the controls hit-test with.
    RECT list = combo ? control.dropRect : control.rect;
    int row = item - control.topIndex;
    // With a list from y 100 to 142, rows of 20 and topIndex 3, entry 4 is row 1 and spans 121 to
    // 141, which just fits. Entry 5 would end at 161 and is refused.
    int top = list.top + 1 + row * control.itemHeight;
    int right = list.right - 1 - (control.scrollBar ? ScrollBarWidth : 0);
    if (row < 0 || top + control.itemHeight > list.bottom - 1) {
        return false;
    }
    rect = RECT{list.left + 1, top, right, top + control.itemHeight};
    return true;
}

uint64_t ScreenGeneration() {
    std::lock_guard guard(System().lock);
    return System().generation;
}

// The generation is compared before the first sleep, so a change made between the caller's last
// look and this call returns at once. The wait gives up the lock while it sleeps. After a timeout
// the result still equals `seen`, and a negative timeout counts as zero.
uint64_t WaitForScreenChange(uint64_t seen, int timeoutMs) {
    WindowSystem& system = System();
    std::unique_lock held(system.lock);
    system.screenChanged.wait_for(held, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                  [&] { return system.generation != seen; });
    return system.generation;
}

} // namespace platform::user
