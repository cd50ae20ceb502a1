// IsDialogMessageW: the keyboard of a dialog. Tab and Shift-Tab move the focus among the
// WS_TABSTOP controls in template order, Enter presses the focused push button, else the
// default one, else IDOK, Escape sends IDCANCEL. Everything else for the dialog is
// translated and dispatched here.
#include <algorithm>

#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/messaging.h"
#include "user/window_system.h"

namespace platform::user {
namespace {

// A snapshot taken under the lock, so that the key can be handled without holding it while
// commands are sent. The defaults describe a dialog without a focused control: keys work and Enter
// looks for the default button.
struct KeyContext {
    HWND focus = nullptr;
    bool focusEnabled = true;
    bool shift = false;
    bool focusIsPushButton = false;
    bool focusIsOpenCombo = false;
    int focusId = 0;
};

KeyContext ReadContext(HWND dialog, HWND target) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard guard(System().lock);
    KeyContext context;
    context.shift = queue->shiftDown;
    context.focus = target;
    std::shared_ptr<Window> focus = FindWindowLocked(target);
    // When the dialog itself has the key, the defaults stay, since its own style and id say
    // nothing about a button.
    if (!focus || focus->handle == dialog) {
        return context;
    }
    context.focusEnabled = focus->enabled;
    context.focusId = focus->id;
    // These bits mean a button type only on a button, hence the kind test beside them.
    DWORD type = focus->style & BS_TYPEMASK;
    context.focusIsPushButton =
        focus->kind == WindowKind::Button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
    context.focusIsOpenCombo = focus->kind == WindowKind::ComboBox && focus->control.droppedDown;
    return context;
}

// Walks the direct children in their stored order and wraps at both ends. Hidden and disabled
// controls are skipped, and null comes back if no stop is left.
HWND NextTabStop(HWND dialog, HWND focus, bool backwards) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(dialog);
    if (!window) {
        return nullptr;
    }
    std::vector<HWND> stops;
    for (HWND child : window->children) {
        std::shared_ptr<Window> control = FindWindowLocked(child);
        if (control && (control->style & WS_TABSTOP) != 0 && ShownLocked(*control) &&
            control->enabled) {
            stops.push_back(child);
        }
    }
    if (stops.empty()) {
        return nullptr;
    }
    auto at = std::find(stops.begin(), stops.end(), focus);
    // A focus outside the list, such as the dialog itself, enters at the first stop, or at the
    // last when going backwards.
    if (at == stops.end()) {
        return backwards ? stops.back() : stops.front();
    }
    size_t index = static_cast<size_t>(at - stops.begin());
    size_t count = stops.size();
    // The count is added before subtracting because the index is unsigned: from 0 of 3, going back
    // gives (0 + 3 - 1) % 3 = 2.
    return stops[backwards ? (index + count - 1) % count : (index + 1) % count];
}

// The id Enter presses: the focused push button, else the default push button, else IDOK.
// Returns false when that control is disabled.
bool EnterCommand(HWND dialog, const KeyContext& context, int& id, HWND& control) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(dialog);
    if (!window) {
        return false;
    }
    id = IDOK;
    if (context.focusIsPushButton) {
        id = context.focusId;
    } else {
        for (HWND child : window->children) {
            std::shared_ptr<Window> candidate = FindWindowLocked(child);
            if (candidate && candidate->kind == WindowKind::Button &&
                (candidate->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                id = candidate->id;
                break;
            }
        }
    }
    // A second pass finds the control that owns the chosen id. If none does, the result is true
    // and `control` stays null, so IDOK is sent even in a dialog without such a button.
    for (HWND child : window->children) {
        std::shared_ptr<Window> candidate = FindWindowLocked(child);
        if (candidate && candidate->id == id) {
            control = child;
            return candidate->enabled;
        }
    }
    return true;
}

// A missing control counts as enabled, so Escape cancels a dialog that has no cancel button, while
// a disabled one blocks it.
bool CommandControlEnabled(HWND dialog, int id, HWND& control) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(dialog);
    if (!window) {
        return false;
    }
    for (HWND child : window->children) {
        std::shared_ptr<Window> candidate = FindWindowLocked(child);
        if (candidate && candidate->id == id) {
            control = child;
            return candidate->enabled;
        }
    }
    return true;
}

void SendCommand(HWND dialog, int id, HWND control) {
    SendToWindow(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// True when the key was the dialog's to handle.
bool HandleDialogKey(HWND dialog, const MSG& message) {
    KeyContext context = ReadContext(dialog, message.hwnd);
    switch (message.wParam) {
    case VK_TAB:
        if (HWND next = NextTabStop(dialog, context.focus, context.shift)) {
            SetFocus(next);
        }
        // Tab is consumed even when there is no stop to move to.
        return true;
    case VK_RETURN: {
        // False makes IsDialogMessageW translate and dispatch the key, so the combo box gets it
        // instead of the dialog being confirmed.
        if (context.focusIsOpenCombo) {
            return false; // the open list closes on its own key
        }
        int id = IDOK;
        HWND control = nullptr;
        if (EnterCommand(dialog, context, id, control)) {
            SendCommand(dialog, id, control);
        }
        return true;
    }
    case VK_ESCAPE: {
        if (context.focusIsOpenCombo) {
            return false;
        }
        HWND control = nullptr;
        if (CommandControlEnabled(dialog, IDCANCEL, control)) {
            SendCommand(dialog, IDCANCEL, control);
        }
        return true;
    }
    default:
        // True swallows the key; false lets it go on to the focused control.
        return !context.focusEnabled; // a disabled control ignores keys
    }
}

bool ForDialog(HWND dialog, HWND target) {
    std::lock_guard guard(System().lock);
    // Thread messages have no window and are left to the calling loop.
    return target != nullptr && MatchesWindowFilterLocked(target, dialog);
}

} // namespace

} // namespace platform::user

using namespace platform::user;

// TRUE means the message has been dealt with, whether handled as a key, dropped or dispatched, so
// the caller must not dispatch it again.
WINBASEAPI BOOL WINAPI IsDialogMessageW(HWND dialog, LPMSG message) try {
    if (message == nullptr || dialog == nullptr || !ForDialog(dialog, message->hwnd)) {
        return FALSE;
    }
    if (message->message == WM_KEYDOWN && HandleDialogKey(dialog, *message)) {
        return TRUE;
    }
    // Tab, Return and Escape have the same value as key codes and as characters (9, 13, 27), so
    // the constants also fit WM_CHAR. These characters are dropped so that they do not reach a
    // control as typed text.
    bool dialogCharacter =
        message->message == WM_CHAR &&
        (message->wParam == VK_TAB || message->wParam == VK_ESCAPE || message->wParam == VK_RETURN);
    if (!dialogCharacter) {
        TranslateMessage(message);
        DispatchMessageW(message);
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
