// Dialogs from templates: DialogBoxIndirectParamW, EndDialog, the dialog window procedure
// and the dialog-item helpers.
#include "user/dialog.h"

#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/dialog_template.h"
#include "user/font.h"
#include "user/messaging.h"
#include "user/resource_table.h"
#include "user/screen_layout.h"
#include "user/text_buffer.h"
#include "user/window_tree.h"
#include "user/z_order.h"

namespace platform::user {
namespace {

// A template handed in from memory carries no size; it is read only as far as it says.
constexpr size_t UnsizedTemplateLimit = 1 << 20;

// Rounds to the nearest integer with halves going away from zero, using a 64-bit product: 5 * 6 /
// 4 is 7.5 and gives 8, and -5 gives -8. The denominator must be positive; the callers here pass 4
// and 8.
int MultiplyDivide(int value, int numerator, int denominator) {
    long long product = static_cast<long long>(value) * numerator;
    long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

std::span<const uint8_t> TemplateBytes(LPCDLGTEMPLATEW dialogTemplate) {
    std::span<const uint8_t> resource = ResourceBytesContaining(dialogTemplate);
    if (!resource.empty()) {
        return resource;
    }
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(dialogTemplate),
                                    UnsizedTemplateLimit);
}

RECT DialogScreenRect(const DialogTemplate& parsed, BaseUnits units) {
    // Edges are converted rather than the size, so the width is the difference of two rounded
    // edges. With a horizontal unit of 6, x = 1 and cx = 1 give edges 2 and 3, one pixel wide,
    // though 1.5 alone would round to 2.
    RECT size = DialogUnitsToPixels(
        RECT{parsed.x, parsed.y, parsed.x + parsed.cx, parsed.y + parsed.cy}, units);
    RECT work = WorkArea();
    int width = size.right - size.left;
    int height = size.bottom - size.top;
    // Centring uses only the size and drops the template's position. Without it the position
    // counts from the work area's corner, not from the owner.
    if ((parsed.style & DS_CENTER) != 0) {
        int left = work.left + (work.right - work.left - width) / 2;
        int top = work.top + (work.bottom - work.top - height) / 2;
        return RECT{left, top, left + width, top + height};
    }
    return RECT{work.left + size.left, work.top + size.top, work.left + size.left + width,
                work.top + size.top + height};
}

// A 16-bit id is sign-extended, so 0xFFFF becomes -1 and a later GetDlgItem(dialog, -1) finds it.
// Extended templates carry the full 32 bits.
int ItemId(const DialogItem& item, bool wideIds) {
    return wideIds ? static_cast<int>(item.id) : static_cast<short>(item.id);
}

// Creates the controls in template order and stops at the first failure with `error` set. Controls
// made before that stay in place; the caller removes them by destroying the dialog's tree.
bool CreateItems(HWND dialog, HINSTANCE instance, const DialogTemplate& parsed, BaseUnits units,
                 bool wideIds, DWORD& error) {
    for (const DialogItem& item : parsed.items) {
        const WindowClass* windowClass = item.className.isOrdinal
                                             ? FindWindowClassByAtom(item.className.ordinal)
                                             : FindWindowClass(item.className.name);
        if (windowClass == nullptr) {
            error = ERROR_CANNOT_FIND_WND_CLASS;
            return false;
        }
        CreateRequest request;
        request.windowClass = windowClass;
        request.exStyle = item.exStyle;
        request.style = item.style | WS_CHILD;
        request.rect =
            DialogUnitsToPixels(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy}, units);
        request.parent = dialog;
        request.id = ItemId(item, wideIds);
        request.instance = instance;
        if (item.title.isOrdinal) {
            // An ordinal title is used only by a static control of icon type. Any other control
            // with an ordinal title is created without text or icon.
            if (windowClass->kind == WindowKind::Static && (item.style & SS_TYPEMASK) == SS_ICON) {
                request.icon = LoadIconW(instance, MAKEINTRESOURCE(item.title.ordinal));
            }
        } else {
            request.text = item.title.name;
        }
        if (CreateWindowFromRequest(request, error) == nullptr) {
            return false;
        }
    }
    return true;
}

HWND FirstTabStop(HWND dialog) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(dialog);
    if (!window) {
        return nullptr;
    }
    for (HWND child : window->children) {
        std::shared_ptr<Window> control = FindWindowLocked(child);
        // The dialog is still hidden when this runs, so the control's own visible flag is tested
        // here, where Tab handling uses ShownLocked.
        if (control && (control->style & WS_TABSTOP) != 0 && control->visible && control->enabled) {
            return child;
        }
    }
    return nullptr;
}

// A window that no longer exists counts as ended, which keeps the modal loop from waiting on it.
// In that case `result` is left as the caller had it.
bool DialogEnded(HWND dialog, INT_PTR& result) {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(dialog);
    if (!window) {
        return true;
    }
    result = window->dialog.result;
    return window->dialog.ended;
}

// Windows a modal dialog disables for its length, and gives back afterwards.
HWND DisableOwner(HWND owner) {
    // An owner that is already disabled yields null, so this dialog does not enable at its end a
    // window that something else had disabled before.
    if (owner == nullptr || !IsLocalHandle(owner) || !IsWindowEnabled(owner)) {
        return nullptr;
    }
    EnableWindow(owner, FALSE);
    return owner;
}

} // namespace

BaseUnits BaseUnitsForPointSize(int pointSize) {
    font::Metrics metrics = font::GetMetrics(pointSize > 0 ? pointSize : font::DefaultPointSize);
    return BaseUnits{metrics.averageWidth, metrics.height};
}

RECT DialogUnitsToPixels(const RECT& rect, BaseUnits units) {
    // Horizontal units are quarters of the average character width, vertical ones eighths of the
    // font height: 50 units at a width of 6 are 75 pixels.
    return RECT{MultiplyDivide(rect.left, units.x, 4), MultiplyDivide(rect.top, units.y, 8),
                MultiplyDivide(rect.right, units.x, 4), MultiplyDivide(rect.bottom, units.y, 8)};
}

bool RunModalLoop(HWND dialog) {
    INT_PTR result = 0;
    // The flag is tested before each wait. EndDialog posts WM_NULL, so a loop blocked in
    // GetMessageW returns and comes back to this test.
    while (!DialogEnded(dialog, result)) {
        MSG message{};
        // GetMessageW has taken the quit message off the queue, so it is posted again with the
        // same exit code for the loop outside.
        if (!GetMessageW(&message, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        // IsDialogMessageW dispatches the dialog's messages itself; only those it refuses are
        // dispatched here, or they would arrive twice.
        if (!IsDialogMessageW(dialog, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

LRESULT CALLBACK DialogWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC procedure = nullptr;
    {
        // The pointer is copied under the lock and called after the lock is released, because the
        // dialog procedure may call back into functions that take it. It is null until
        // DialogBoxIndirectParamW stores it, so messages sent during window creation get the
        // default handling below.
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        if (!found) {
            return 0;
        }
        procedure = found->dialog.procedure;
    }
    INT_PTR handled = procedure != nullptr ? procedure(window, message, wParam, lParam) : FALSE;
    if (handled) {
        // For WM_INITDIALOG the return value itself carries meaning, whether to set the default
        // focus. For other handled messages it only says "handled", and the real result is the
        // stored messageResult.
        if (message == WM_INITDIALOG) {
            return handled;
        }
        std::lock_guard guard(System().lock);
        // Looked up again because the procedure may have destroyed the window.
        std::shared_ptr<Window> found = FindWindowLocked(window);
        return found ? found->dialog.messageResult : 0;
    }
    switch (message) {
    case WM_CLOSE:
        // An unhandled close is a cancel, as the Escape key gives.
        PostToQueue(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return DefWindowProcW(window, message, wParam, lParam);
    default:
        return 0;
    }
}

} // namespace platform::user

using namespace platform::user;

// Creates the dialog hidden, adds its controls, sends WM_INITDIALOG, then runs a modal loop until
// EndDialog is called. Returns the value given to EndDialog, or -1 with the last error set when
// the template or a window cannot be made.
WINBASEAPI INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance,
                                                  LPCDLGTEMPLATEW dialogTemplate, HWND owner,
                                                  DLGPROC dialogProc, LPARAM initParam) try {
    if (dialogTemplate == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::optional<DialogTemplate> parsed = ParseDialogTemplate(TemplateBytes(dialogTemplate));
    if (!parsed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    BaseUnits units = BaseUnitsForPointSize(parsed->pointSize);
    CreateRequest request;
    request.windowClass = &DialogWindowClass();
    request.exStyle = parsed->exStyle;
    // Visibility is held back until WM_INITDIALOG has run, so the user does not see a
    // half-prepared dialog. Dropping WS_CHILD keeps it a top-level window even if the template
    // asks otherwise.
    request.style = parsed->style & ~(WS_VISIBLE | WS_CHILD);
    request.text = parsed->title;
    request.rect = DialogScreenRect(*parsed, units);
    request.parent = owner != nullptr && IsLocalHandle(owner) ? owner : nullptr;
    request.instance = instance;
    DWORD error = 0;
    HWND dialog = CreateWindowFromRequest(request, error);
    if (dialog == nullptr) {
        SetLastError(error);
        return -1;
    }
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> window = FindWindowLocked(dialog);
        // Stored before the controls are created, so messages they cause already reach the dialog
        // procedure.
        window->dialog.procedure = dialogProc;
        window->dialog.baseUnitX = units.x;
        window->dialog.baseUnitY = units.y;
    }
    if (!CreateItems(dialog, instance, *parsed, units, parsed->extended, error)) {
        DestroyWindowTree(dialog);
        SetLastError(error);
        return -1;
    }
    // Disabled only once creation has succeeded, so the failure returns above have no owner to
    // enable again.
    HWND disabledOwner = DisableOwner(request.parent);
    HWND firstTabStop = FirstTabStop(dialog);
    // A nonzero answer asks for the focus to go to the first tab stop; zero means the procedure
    // has placed it itself.
    if (CallWindowProcedure(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop),
                            initParam) != 0 &&
        firstTabStop != nullptr) {
        SetFocus(firstTabStop);
    }
    INT_PTR result = 0;
    // The procedure may call EndDialog during WM_INITDIALOG; the dialog is then neither shown nor
    // looped on.
    if (!DialogEnded(dialog, result)) {
        ShowWindow(dialog, SW_SHOW);
        RunModalLoop(dialog);
    }
    // The loop keeps its own copy of the result, so it is read again here, before the window is
    // destroyed. If the window is already gone, the value from the first read stands.
    DialogEnded(dialog, result);
    // The owner is enabled before the dialog goes away, so it can take the foreground and focus
    // again in the steps that follow.
    if (disabledOwner != nullptr) {
        EnableWindow(disabledOwner, TRUE);
    }
    DestroyWindowTree(dialog);
    RestoreForegroundFocus();
    return result;
} catch (...) {
    return platform::kernel::FailedCall<INT_PTR>(-1);
}

// Only marks the dialog as ended and hides it; DialogBoxIndirectParamW destroys it after its loop
// returns. A dialog procedure can therefore call this and go on using the window until it returns.
WINBASEAPI BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(dialog);
    if (!window || window->kind != WindowKind::Dialog) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    window->dialog.ended = true;
    window->dialog.result = result;
    window->visible = false;
    if (System().foreground == dialog) {
        PickForegroundLocked();
    }
    ScreenChangedLocked();
    // Wakes the modal loop, which looks at `ended` after every message.
    QueuedMessage wake;
    wake.message.hwnd = dialog;
    wake.message.message = WM_NULL;
    // Goes to the queue of the thread that owns the dialog, so a call from another thread also
    // wakes the right loop.
    window->thread->posted.push_back(std::move(wake));
    window->thread->wake.notify_all();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

// Searches direct children only and returns the first match, so with duplicate ids the earlier
// child wins. The parent may be any window, not just a dialog.
WINBASEAPI HWND WINAPI GetDlgItem(HWND dialog, int id) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(dialog);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    for (HWND child : window->children) {
        std::shared_ptr<Window> control = FindWindowLocked(child);
        if (control && control->id == id) {
            return child;
        }
    }
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
} catch (...) {
    return platform::kernel::FailedCall<HWND>(nullptr);
}

WINBASEAPI int WINAPI GetDlgCtrlID(HWND control) try {
    std::lock_guard guard(System().lock);
    std::shared_ptr<Window> window = FindWindowLocked(control);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return window->id;
} catch (...) {
    return platform::kernel::FailedCall(0);
}

WINBASEAPI BOOL WINAPI SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) try {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SetWindowTextW(control, text) : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI UINT WINAPI GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maximumCount) try {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        CopyBounded(u"", text, maximumCount);
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, text, maximumCount));
} catch (...) {
    return platform::kernel::FailedCall<UINT>(0);
}

WINBASEAPI BOOL WINAPI MapDialogRect(HWND dialog, LPRECT rect) try {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BaseUnits units;
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> window = FindWindowLocked(dialog);
        if (!window || window->kind != WindowKind::Dialog) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Uses the units saved when the dialog was created, so the result matches the scale its
        // controls were laid out with.
        units = BaseUnits{window->dialog.baseUnitX, window->dialog.baseUnitY};
    }
    *rect = DialogUnitsToPixels(*rect, units);
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
