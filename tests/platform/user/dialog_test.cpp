// Dialogs from templates: control geometry in dialog units, WM_INITDIALOG, EndDialog, and
// the dialog keyboard (Tab order, Enter, Escape).
#include <windows.h>

#include <host/user.h>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

// Drives a dialog that runs on a DialogThread from the test thread, by injected keys and sent
// messages, and compares geometry, focus and commands with what the template asks for. Tests that
// start a DialogThread reset the shared DialogRecord first and set a handler, if they need one,
// before the thread starts, so that it is in place for WM_INITDIALOG. Focus belongs to a thread,
// so FocusId sends AskFocus and ReportFocus answers it inside the dialog's own thread.
constexpr UINT AskFocus = WM_APP + 2;

// The dialog answers AskFocus with the id of its thread's focus.
INT_PTR ReportFocus(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == AskFocus) {
        HWND focus = GetFocus();
        // A dialog procedure's return value only says whether it handled the message; the sender
        // gets the value stored in DWL_MSGRESULT. An id of 0 means that no window has the focus.
        SetWindowLongW(dialog, DWL_MSGRESULT, focus != nullptr ? GetDlgCtrlID(focus) : 0);
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the dialog set the default focus, while FALSE passes other
    // messages on to the default handling, which the keyboard tests need.
    return message == WM_INITDIALOG;
}

int FocusId(const DialogThread& dialog) {
    return static_cast<int>(SendMessageW(dialog.Dialog(), AskFocus, 0, 0));
}

// Only 101, 104 and 106 can be reached with Tab: 102 and 105 lack WS_TABSTOP and 103 is disabled.
// No button has the id IDOK or a default style.
TemplateBuilder KeyboardDialog() {
    TemplateBuilder dialog(WS_POPUP | WS_CAPTION, 0, 0, 150, 120, u"Keys");
    dialog.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 5, 5, 40, 14, 101, u"First");
    dialog.Add(StaticAtom, WS_VISIBLE, 5, 25, 40, 8, 102, u"Label");
    dialog.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 5, 40, 40, 14, 103, u"Off");
    dialog.Add(EditAtom, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 5, 60, 60, 12, 104);
    dialog.Add(ButtonAtom, WS_VISIBLE, 5, 80, 40, 14, 105, u"NoStop");
    dialog.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 60, 80, 40, 14, 106, u"Last");
    return dialog;
}

TEST(DialogBoxIndirectParamW, CreatesTheControlsAtTheirDialogUnitRects) {
    DialogRecord::Instance().Reset();
    TemplateBuilder dialogTemplate(WS_POPUP | WS_CAPTION, 0, 0, 113, 116, u"Geometry");
    dialogTemplate.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 64, 83, 38, 12, 1010, u"START");
    DialogThread dialog(dialogTemplate);

    // A rectangle of 4 by 8 dialog units maps to exactly one base unit each way, so units.right
    // and units.bottom become the dialog font's base width and height in pixels.
    RECT units{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dialog.Dialog(), &units));
    // DejaVu Sans at 8 pt and 96 dpi: a few pixels wide, a little over a dozen high.
    EXPECT_GE(units.right, 5);
    EXPECT_LE(units.right, 9);
    EXPECT_GE(units.bottom, 11);
    EXPECT_LE(units.bottom, 17);

    RECT expected{64, 83, 64 + 38, 83 + 12};
    MapDialogRect(dialog.Dialog(), &expected);
    RECT dialogRect{};
    RECT buttonRect{};
    GetWindowRect(dialog.Dialog(), &dialogRect);
    GetWindowRect(dialog.Item(1010), &buttonRect);
    // Both rectangles are in screen coordinates, so the difference is the offset from the window's
    // corner. It equals the mapped position only if the caption leaves the client area at that
    // corner.
    EXPECT_EQ(buttonRect.left - dialogRect.left, expected.left);
    EXPECT_EQ(buttonRect.top - dialogRect.top, expected.top);
    EXPECT_EQ(buttonRect.right - buttonRect.left, expected.right - expected.left);
    EXPECT_EQ(buttonRect.bottom - buttonRect.top, expected.bottom - expected.top);
    // Adding 2 before dividing by 4 rounds to the nearest pixel: with a base width of 6, 113 units
    // give 680 / 4 = 170.
    EXPECT_EQ(dialogRect.right - dialogRect.left, (113 * units.right + 2) / 4);

    WCHAR title[32];
    GetWindowTextW(dialog.Dialog(), title, 32);
    EXPECT_EQ(std::u16string(title), u"Geometry");
}

TEST(DialogBoxIndirectParamW, PassesTheParameterToInitDialogAndReturnsTheEndDialogResult) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(KeyboardDialog(), 1234);
    std::vector<Recorded> all = DialogRecord::Instance().All();
    ASSERT_FALSE(all.empty());
    auto init = std::find_if(all.begin(), all.end(),
                             [](const Recorded& entry) { return entry.message == WM_INITDIALOG; });
    ASSERT_NE(init, all.end());
    EXPECT_EQ(init->lParam, 1234);
    // wParam names the control that will get the default focus, here the first visible and enabled
    // tab stop.
    EXPECT_EQ(reinterpret_cast<HWND>(init->wParam), dialog.Item(101));
    HWND handle = dialog.Dialog();
    EXPECT_EQ(dialog.Finish(77), 77);
    EXPECT_FALSE(IsWindow(handle));
}

TEST(DialogBoxIndirectParamW, RefusesATemplateWithAnUnknownControlClass) {
    TemplateBuilder broken(WS_POPUP, 0, 0, 50, 50, u"Broken");
    broken.Add(0x0099, WS_VISIBLE, 0, 0, 10, 10, 1);
    // The marker value shows that the error read below was set by this call and not left over from
    // an earlier one.
    SetLastError(0xdeadbeef);
    // Called directly on the test thread, since the refusal has to come before a modal loop
    // starts; otherwise the call would not return.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, broken.Get(), nullptr, RecordingDialogProc, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(IsDialogMessageW, TabFollowsTheTemplateOrderSkippingDisabledAndNonStops) {
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = ReportFocus;
    DialogThread dialog(KeyboardDialog());
    EXPECT_EQ(FocusId(dialog), 101);
    std::vector<int> visited;
    for (int step = 0; step < 3; ++step) {
        HostInjectKey(VK_TAB);
        visited.push_back(FocusId(dialog));
    }
    // From 101, Tab passes 102 and 103 to reach 104, then passes 105 to reach 106, then wraps
    // round to 101.
    EXPECT_EQ(visited, (std::vector<int>{104, 106, 101}));

    // Shift-Tab goes back.
    PostMessageW(dialog.Item(101), WM_KEYDOWN, VK_SHIFT, 0);
    // With Shift held, Tab from 101 wraps backwards to 106. The WM_KEYUP posted next has to
    // release Shift, or the following Tab would go back to 104 instead of on to 101.
    HostInjectKey(VK_TAB);
    EXPECT_EQ(FocusId(dialog), 106);
    PostMessageW(dialog.Item(106), WM_KEYUP, VK_SHIFT, 0);
    HostInjectKey(VK_TAB);
    EXPECT_EQ(FocusId(dialog), 101);
}

TEST(IsDialogMessageW, EnterPressesTheFocusedButtonOrIdokAndEscapeSendsIdcancel) {
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = ReportFocus;
    DialogThread dialog(KeyboardDialog());
    HostInjectKey(VK_RETURN); // focus on button 101
    HostInjectKey(VK_TAB);    // to the edit field
    HostInjectKey(VK_RETURN);
    HostInjectKey(VK_ESCAPE);
    // Enter on 101 sends that button's id. In the edit field there is no default button, so Enter
    // falls back to IDOK, though no control has that id. The handler leaves WM_COMMAND unhandled,
    // so the dialog stays open for the next key.
    EXPECT_EQ(DialogRecord::Instance().CommandIds(), (std::vector<WORD>{101, IDOK, IDCANCEL}));
}

TEST(IsDialogMessageW, TypingGoesToTheFocusedEditField) {
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = ReportFocus;
    DialogThread dialog(KeyboardDialog());
    HostInjectKey(VK_TAB);
    ASSERT_EQ(FocusId(dialog), 104);
    HostInjectText(u"COM12");
    HostInjectKey(VK_BACK);
    HostInjectKey('X');
    WCHAR text[16];
    GetWindowTextW(dialog.Item(104), text, 16);
    // Backspace takes the 2 off COM12, and the virtual key 'X' without Shift types a small x,
    // which gives COM1x.
    EXPECT_EQ(std::u16string(text), u"COM1x");
}

} // namespace
