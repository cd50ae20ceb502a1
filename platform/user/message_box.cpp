// MessageBoxW: a modal box of the calling thread, topmost, with its icon, text and buttons.
// Its loop runs in that thread, so it stays usable while other threads are blocked.
#include <algorithm>

#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/close_request.h"
#include "user/dialog.h"
#include "user/font.h"
#include "user/icons.h"
#include "user/kernel_link.h"
#include "user/messaging.h"
#include "user/screen_layout.h"
#include "user/window_tree.h"

namespace platform::user {
namespace {

constexpr int Margin = 8;
constexpr int IconSize = 32;
constexpr int ButtonWidth = 56;
constexpr int ButtonHeight = 22;
// In pixels; the box is narrower only when the work area is less than 240 wide, because a margin
// is kept on both sides.
constexpr int MaximumWidth = 224;

// Ends the dialog with the pressed button's id as its result, and treats closing as Cancel.
// MessageBoxW reads that result after the modal loop.
INT_PTR CALLBACK MessageBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(box, LOWORD(wParam));
        return TRUE;
    }
    if (message == WM_CLOSE) {
        EndDialog(box, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// Keeps the debug output on a single line; a CR LF pair becomes two spaces.
std::u16string OneLine(std::u16string text) {
    std::replace(text.begin(), text.end(), u'\n', u' ');
    std::replace(text.begin(), text.end(), u'\r', u' ');
    return text;
}

struct BoxLayout {
    // In screen coordinates, while the other rectangles are relative to the box.
    RECT box{};
    RECT icon{};
    RECT text{};
    std::vector<RECT> buttons;
};

// Settles the width first, since wrapping depends on it, then derives the height from the number
// of wrapped lines.
BoxLayout LayOut(const std::u16string& text, bool hasIcon, size_t buttonCount) {
    RECT work = WorkArea();
    int width = std::min(MaximumWidth, static_cast<int>(work.right - work.left) - 2 * Margin);
    // With an icon the text starts at 8 + 32 + 8 = 48, which leaves 168 of the full 224 for text;
    // without one it starts at 8 and has 208.
    int textLeft = Margin + (hasIcon ? IconSize + Margin : 0);
    int textWidth = std::max(1, width - textLeft - Margin);
    int lines = static_cast<int>(font::WrapText(text, textWidth).size());
    // Short text still reserves the icon's height, so the buttons stay below the icon. With 32 for
    // this part the box is 8 + 32 + 8 + 22 + 8 = 78 high.
    int textHeight = std::max(lines * font::GetMetrics().height, hasIcon ? IconSize : 0);
    int height = Margin + textHeight + Margin + ButtonHeight + Margin;
    int left = work.left + (work.right - work.left - width) / 2;
    // A box taller than the work area starts at its top edge, not above it.
    int top = work.top + std::max(0, static_cast<int>(work.bottom - work.top - height) / 2);
    BoxLayout layout;
    layout.box = RECT{left, top, left + width, top + height};
    layout.icon = RECT{Margin, Margin, Margin + IconSize, Margin + IconSize};
    layout.text = RECT{textLeft, Margin, textLeft + textWidth, Margin + textHeight};
    // Needs at least one button, as buttonCount - 1 is unsigned. Two buttons take 2 * 56 + 8 =
    // 120, so in a box of 224 they start at 52 and 116.
    int buttonsWidth =
        static_cast<int>(buttonCount) * ButtonWidth + static_cast<int>(buttonCount - 1) * Margin;
    int buttonLeft = (width - buttonsWidth) / 2;
    int buttonTop = height - Margin - ButtonHeight;
    for (size_t index = 0; index < buttonCount; ++index) {
        int x = buttonLeft + static_cast<int>(index) * (ButtonWidth + Margin);
        layout.buttons.push_back(RECT{x, buttonTop, x + ButtonWidth, buttonTop + ButtonHeight});
    }
    return layout;
}

HWND CreateChild(HWND box, const char16_t* className, DWORD style, const std::u16string& text,
                 RECT rect, int id, HICON icon = nullptr) {
    CreateRequest request;
    request.windowClass = FindWindowClass(className);
    request.style = WS_CHILD | WS_VISIBLE | style;
    request.text = text;
    request.rect = rect;
    request.parent = box;
    request.id = id;
    request.icon = icon;
    DWORD error = 0;
    return CreateWindowFromRequest(request, error);
}

HWND CreateBox(const std::u16string& caption, const std::u16string& text, UINT type, HWND owner) {
    HICON icon = MessageBoxIcon(type);
    // The low four bits choose the button set and the bits above them the icon and other options.
    // Any set other than MB_OKCANCEL gets a single OK button.
    bool okCancel = (type & 0xF) == MB_OKCANCEL;
    BoxLayout layout = LayOut(text, icon != nullptr, okCancel ? 2 : 1);
    CreateRequest request;
    request.windowClass = &DialogWindowClass();
    request.exStyle = WS_EX_TOPMOST;
    // WS_VISIBLE is left out, so the box stays hidden until MessageBoxW shows it with its children
    // in place.
    request.style = WS_POPUP | WS_CAPTION;
    request.text = caption;
    request.rect = layout.box;
    request.parent = owner;
    DWORD error = 0;
    HWND box = CreateWindowFromRequest(request, error);
    if (box == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> window = FindWindowLocked(box);
        // Set before the modal loop starts, so button commands reach MessageBoxProcedure.
        window->dialog.procedure = MessageBoxProcedure;
        window->dialog.messageBox = true;
        window->dialog.messageBoxType = type;
        window->dialog.messageText = text;
    }
    if (icon != nullptr) {
        CreateChild(box, u"STATIC", SS_ICON, u"", layout.icon, -1, icon);
    }
    // The id -1 keeps the icon and text apart from IDOK and IDCANCEL, which MessageBoxProcedure
    // acts on.
    CreateChild(box, u"STATIC", SS_LEFT, text, layout.text, -1);
    CreateChild(box, u"BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP, u"OK", layout.buttons[0], IDOK);
    if (okCancel) {
        CreateChild(box, u"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, u"Cancel", layout.buttons[1],
                    IDCANCEL);
    }
    return box;
}

} // namespace

} // namespace platform::user

using namespace platform::user;

WINBASEAPI int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) try {
    std::u16string body = text != nullptr ? std::u16string(text) : std::u16string();
    std::u16string title = caption != nullptr ? std::u16string(caption) : u"Error";
    WriteDebugLine(u"MessageBox: " + OneLine(title) + u": " + OneLine(body));
    HWND localOwner = owner != nullptr && IsLocalHandle(owner) && IsWindow(owner) ? owner : nullptr;
    HWND box = CreateBox(title, body, type, localOwner);
    if (box == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Looked at once the box exists: a close request that came before its window did not
    // reach it. Such a box is dismissed as a close dismisses it, without being shown.
    if (ProgramCloseRequested()) {
        DestroyWindowTree(box);
        return (type & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
    }
    bool ownerWasEnabled = localOwner != nullptr && IsWindowEnabled(localOwner);
    if (ownerWasEnabled) {
        EnableWindow(localOwner, FALSE);
    }
    SetFocus(GetDlgItem(box, IDOK));
    ShowWindow(box, SW_SHOW);
    RunModalLoop(box);
    INT_PTR result = IDOK;
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> window = FindWindowLocked(box);
        if (window && window->dialog.ended) {
            result = window->dialog.result;
        }
    }
    if ((type & 0xF) != MB_OKCANCEL) {
        result = IDOK; // a box with only OK gives OK, however it was closed
    }
    if (ownerWasEnabled) {
        EnableWindow(localOwner, TRUE);
    }
    DestroyWindowTree(box);
    RestoreForegroundFocus();
    return static_cast<int>(result);
} catch (...) {
    return platform::kernel::FailedCall(0);
}
