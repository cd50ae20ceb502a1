// A full-screen dialog with a notification icon, driven only through the screen: the top
// bar's "ok" hides it, a tap on its icon brings it back, and a nested dialog with an owned
// text window opens above it and gives the screen back when it ends.
#include <windows.h>

#include <aygshell.h>
#include <host/user.h>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

constexpr UINT TrayCallback = 3025;
constexpr UINT TrayId = 5000;
constexpr int AboutButton = 1016;

// Written on the dialog's thread and read on the test's thread, hence atomic. They keep the
// handles after the windows are destroyed, so the test can still ask IsWindow about them.
std::atomic<HWND> textWindow{nullptr};
std::atomic<HWND> aboutDialog{nullptr};

void InitialiseFullScreen(HWND dialog) {
    // SHIDIM_FLAGS marks the flags member as filled in. The main and the nested dialog are set up
    // with the same flags.
    SHINITDLGINFO info{SHIDIM_FLAGS, dialog, 13};
    SHInitDialog(&info);
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        InitialiseFullScreen(dialog);
        // Without WS_CHILD the dialog becomes the owner, not the parent, so 25, 50 are screen
        // coordinates and not relative to the dialog.
        textWindow = CreateWindowExW(0, u"STATIC", u"", WS_VISIBLE, 25, 50, 200, 200, dialog,
                                     nullptr, nullptr, nullptr);
        SetWindowTextW(textWindow, u"Free software.");
        // Must come last: the test waits for this handle and then uses textWindow straight away.
        aboutDialog = dialog;
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, 1);
        return TRUE;
    }
    return FALSE;
}

TemplateBuilder AboutTemplate() {
    return TemplateBuilder(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 156, 129, u"About Test");
}

// Runs as the DialogRecord handler, so messages are logged before they arrive here. The nested
// dialog uses AboutProc directly and its messages are not logged.
INT_PTR MainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        InitialiseFullScreen(dialog);
        NOTIFYICONDATA data{};
        data.cbSize = sizeof(data);
        data.hWnd = dialog;
        data.uID = TrayId;
        data.uFlags = NIF_MESSAGE | NIF_ICON;
        data.uCallbackMessage = TrayCallback;
        Shell_NotifyIcon(NIM_ADD, &data);
        SetForegroundWindow(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            // Only hides the dialog. Its modal loop keeps running and the window stays alive, so
            // it can still receive the icon's messages.
            ShowWindow(dialog, SW_HIDE);
            return TRUE;
        }
        if (LOWORD(wParam) == AboutButton) {
            static const TemplateBuilder about = AboutTemplate();
            // Blocks inside this message until AboutProc calls EndDialog, while the nested loop
            // goes on dispatching messages. The template is static, so it is built once and
            // outlives the call.
            DialogBoxIndirectParamW(nullptr, about.Get(), nullptr, AboutProc, 0);
            return TRUE;
        }
        return FALSE;
    case TrayCallback:
        // wParam carries the icon's id and lParam the mouse message. Only the button-down acts,
        // and only while the dialog is hidden; the button-up that follows is ignored.
        if (wParam == TrayId && lParam == WM_LBUTTONDOWN && !IsWindowVisible(dialog)) {
            ShowWindow(dialog, SW_SHOW);
            SetForegroundWindow(dialog);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

TemplateBuilder MainTemplate() {
    TemplateBuilder dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 113, 116, u"Main Test");
    dialog.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 70, 26, 34, 12, AboutButton, u"About");
    return dialog;
}

// Taps whichever "ok" the top bar shows at that moment, so the same helper serves both dialogs. A
// failed ASSERT leaves this helper only, and the calling test goes on.
void TapOk() {
    RECT ok{};
    ASSERT_TRUE(HostGetOkButtonRect(&ok));
    POINT centre = CentreOf(ok);
    HostInjectTap(centre.x, centre.y);
}

TEST(FullScreenDialog, HidesOnOkAndComesBackInFrontOnATapOnItsIcon) {
    DialogRecord::Instance().Reset();
    // Has to sit between Reset, which clears the handler, and the DialogThread, which wraps the
    // handler it finds when its thread starts.
    DialogRecord::Instance().handler = MainProc;
    DialogThread main(MainTemplate());
    EXPECT_EQ(GetForegroundWindow(), main.Dialog());

    TapOk();
    EXPECT_FALSE(IsWindowVisible(main.Dialog()));
    EXPECT_NE(GetForegroundWindow(), main.Dialog());

    RECT icon{};
    // The icon must still be there while its window is hidden, as it is the only way back that
    // this test uses.
    ASSERT_TRUE(HostGetTrayIconRect(main.Dialog(), TrayId, &icon));
    POINT centre = CentreOf(icon);
    HostInjectTap(centre.x, centre.y);
    EXPECT_TRUE(IsWindowVisible(main.Dialog()));
    EXPECT_EQ(GetForegroundWindow(), main.Dialog());
}

TEST(FullScreenDialog, ANestedDialogOpensAboveWithItsTextWindowAndGivesTheScreenBack) {
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = MainProc;
    DialogThread main(MainTemplate());
    Tap(main.Item(AboutButton));
    // The nested dialog is created on the dialog's own thread, so the test has to wait for its
    // handle.
    ASSERT_TRUE(Eventually([] { return aboutDialog.load() != nullptr; }));
    EXPECT_EQ(GetForegroundWindow(), aboutDialog.load());
    RECT text{};
    ASSERT_TRUE(GetWindowRect(textWindow, &text));
    EXPECT_EQ(text.left, 25);
    EXPECT_EQ(text.top, 50);
    EXPECT_EQ(text.right - text.left, 200);
    EXPECT_EQ(GetParent(textWindow), aboutDialog.load()) << "owned by the About dialog";

    TapOk(); // the About dialog's own "ok"
    EXPECT_FALSE(IsWindow(aboutDialog));
    EXPECT_FALSE(IsWindow(textWindow)) << "owned windows go with their owner";
    EXPECT_EQ(GetForegroundWindow(), main.Dialog());
    // The main dialog would have hidden itself on an "ok" of its own, so being visible also shows
    // that the tap went to the nested dialog alone.
    EXPECT_TRUE(IsWindowVisible(main.Dialog()));
}

} // namespace
