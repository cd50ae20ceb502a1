// The notification area, the full-screen dialog calls, the input panel and the idle timer.
#include <windows.h>

#include <aygshell.h>
#include <commctrl.h>
#include <host/shell.h>
#include <host/user.h>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

constexpr UINT TrayCallback = 3025;
constexpr UINT TrayId = 5000;

// The edit field is the only control and a tab stop, so it gets the focus when the dialog opens.
// The input panel test relies on that.
TemplateBuilder MainDialog() {
    TemplateBuilder dialog(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 113, 116, u"Forkline V1.30");
    dialog.Add(EditAtom, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 28, 11, 76, 12, 1002);
    return dialog;
}

// The window and the id together identify an icon, and the later calls find it by this pair. The
// image handle stays null from the zero initialisation.
NOTIFYICONDATA IconData(HWND window, UINT id) {
    NOTIFYICONDATA data{};
    data.cbSize = sizeof(NOTIFYICONDATA);
    data.hWnd = window;
    data.uID = id;
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = TrayCallback;
    return data;
}

// Installed as the record's handler by tests that want a full-screen dialog. Without it the dialog
// opens at its template size and SHInitDialog is not called.
INT_PTR InitialiseFullScreen(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        SHINITDLGINFO info{SHIDIM_FLAGS, dialog,
                           SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
        SHInitDialog(&info);
        return TRUE;
    }
    return FALSE;
}

// Filters a copy of the log, so it can be polled while the dialog's thread is still adding
// messages. The order of arrival is kept.
std::vector<std::pair<WPARAM, LPARAM>> TrayMessages() {
    std::vector<std::pair<WPARAM, LPARAM>> seen;
    for (const Recorded& entry : DialogRecord::Instance().All()) {
        if (entry.message == TrayCallback) {
            seen.emplace_back(entry.wParam, entry.lParam);
        }
    }
    return seen;
}

TEST(Shell_NotifyIcon, ATapPostsButtonDownThenButtonUpWithTheIconsId) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(MainDialog());
    NOTIFYICONDATA data = IconData(dialog.Dialog(), TrayId);
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    RECT icon{};
    ASSERT_TRUE(HostGetTrayIconRect(dialog.Dialog(), TrayId, &icon));
    POINT centre = CentreOf(icon);
    HostInjectTap(centre.x, centre.y);
    // The messages are posted and reach the log later, on the dialog's thread. Waiting for both
    // lets the next check compare the complete pair in order.
    ASSERT_TRUE(Eventually([] { return TrayMessages().size() == 2; }));
    EXPECT_EQ(TrayMessages(), (std::vector<std::pair<WPARAM, LPARAM>>{{TrayId, WM_LBUTTONDOWN},
                                                                      {TrayId, WM_LBUTTONUP}}));
    // Programs see these as plain numbers in lParam, so the values themselves are pinned: 513 for
    // down and 514 for up.
    EXPECT_EQ(WM_LBUTTONDOWN, 513u);
    EXPECT_EQ(WM_LBUTTONUP, 514u);
}

TEST(Shell_NotifyIcon, AddModifyAndDeleteFollowTheIconsLife) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(MainDialog());
    NOTIFYICONDATA data = IconData(dialog.Dialog(), TrayId);
    EXPECT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    SetLastError(0xdeadbeef);
    // A second add with the same window and id fails and must leave the first icon in place, as
    // the modify and delete that follow still succeed.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data)) << "the same icon twice";
    EXPECT_TRUE(Shell_NotifyIcon(NIM_MODIFY, &data));
    EXPECT_TRUE(Shell_NotifyIcon(NIM_DELETE, &data));
    RECT icon{};
    EXPECT_FALSE(HostGetTrayIconRect(dialog.Dialog(), TrayId, &icon));
    // Once deleted, the icon can be neither deleted again nor modified, and its rectangle is no
    // longer found.
    EXPECT_FALSE(Shell_NotifyIcon(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_MODIFY, &data));
}

TEST(Shell_NotifyIcon, RefusesARecordOfTheWrongSizeOrWindow) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(MainDialog());
    NOTIFYICONDATA data = IconData(dialog.Dialog(), TrayId);
    data.cbSize = 88;
    // Presets an error that differs from the expected one, so a leftover code from an earlier call
    // cannot satisfy the check.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, nullptr));
    // The record is well formed, but its handle belongs to no window, so the refusal is due to the
    // window alone.
    NOTIFYICONDATA orphan = IconData(reinterpret_cast<HWND>(0x7FFFFC05), TrayId);
    EXPECT_FALSE(Shell_NotifyIcon(NIM_ADD, &orphan));
}

TEST(SHInitDialog, SizesTheDialogToTheWorkAreaAndItsOkSendsCommandOne) {
    // The panel is raised first, otherwise finding it down afterwards would prove nothing.
    SHSipPreference(nullptr, SIP_UP);
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = InitialiseFullScreen;
    DialogThread dialog(MainDialog());
    EXPECT_FALSE(HostInputPanelUp()) << "SHIDIF_SIPDOWN puts the panel down";
    RECT rect{};
    GetWindowRect(dialog.Dialog(), &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(rect.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_GT(rect.top, 0) << "below the top bar";

    RECT ok{};
    ASSERT_TRUE(HostGetOkButtonRect(&ok));
    // The button belongs to the top bar, so it must end at or above the dialog's upper edge.
    EXPECT_LE(ok.bottom, rect.top);
    POINT centre = CentreOf(ok);
    HostInjectTap(centre.x, centre.y);
    // IDOK is 1, the command in the test's name. Comparing the whole list also rules out a second
    // command from the same tap.
    EXPECT_EQ(DialogRecord::Instance().CommandIds(), (std::vector<WORD>{IDOK}));
}

TEST(SHInitDialog, WithoutTheDoneButtonTheTopBarHasNoOk) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(MainDialog());
    RECT ok{};
    EXPECT_FALSE(HostGetOkButtonRect(&ok));
    // The done-button flag is set, but the mask of 0 does not declare the flags member valid, so
    // the call must fail.
    SHINITDLGINFO wrongMask{0, dialog.Dialog(), SHIDIF_DONEBUTTON};
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(SHInitDialog(&wrongMask));
    EXPECT_FALSE(SHInitDialog(nullptr));
}

TEST(SHSipPreference, RaisesAndLowersTheInputPanel) {
    struct Case {
        SIPSTATE state;
        BOOL up;
    };
    // SIP_UP comes twice so that both ways of lowering start from a raised panel. A panel that was
    // already down would hide a call without effect.
    for (const Case& c : {Case{SIP_UP, TRUE}, Case{SIP_DOWN, FALSE}, Case{SIP_UP, TRUE},
                          Case{SIP_FORCEDOWN, FALSE}}) {
        EXPECT_TRUE(SHSipPreference(nullptr, c.state));
        EXPECT_EQ(HostInputPanelUp(), c.up) << c.state;
    }
    EXPECT_FALSE(SHSipPreference(nullptr, static_cast<SIPSTATE>(77)));
}

TEST(InputPanel, ItsKeysTypeIntoTheFocusedControl) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(MainDialog());
    SHSipPreference(dialog.Dialog(), SIP_UP);
    // The arrow is the backspace key: the text grows to COM5, shrinks to COM and ends as COM7.
    for (const char16_t* label : {u"C", u"O", u"M", u"5", u"\u2190", u"7"}) {
        RECT key{};
        ASSERT_TRUE(HostGetInputPanelKeyRect(label, &key));
        POINT centre = CentreOf(key);
        HostInjectTap(centre.x, centre.y);
    }
    WCHAR text[16];
    GetWindowTextW(dialog.Item(1002), text, 16);
    EXPECT_EQ(std::u16string(text), u"COM7");
}

TEST(SystemIdleTimerReset, IsCounted) {
    // The counter may already have a value from earlier calls, so only the difference of two is
    // checked.
    DWORD before = HostSystemIdleTimerResetCount();
    SystemIdleTimerReset();
    SystemIdleTimerReset();
    EXPECT_EQ(HostSystemIdleTimerResetCount(), before + 2);
    InitCommonControls();
}

} // namespace
