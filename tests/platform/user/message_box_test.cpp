// Message boxes: modal in the thread that shows them, usable while other threads are blocked.
#include <windows.h>

#include <host/kernel.h>
#include <host/user.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

// Shows message boxes from a std::async thread while the test thread finds each box by its title
// and answers it with a tap or a key. Two tests first park a dialog's thread in
// WaitForSingleObject by posting BlockNow, and go on once HostCountWaiters sees it there, so the
// box has to manage without that thread. The event must be set before the dialog is finished,
// because the parked thread handles no messages until then.
constexpr UINT BlockNow = WM_APP + 3;

// The search lives on this stack and reaches the callback through lParam, which works because
// EnumWindows returns only when the enumeration is over. Titles must match exactly, so "Forkline"
// does not find "Forkline V1.30". The result is null when nothing matches.
HWND FindTopLevel(const std::u16string& title) {
    struct Search {
        std::u16string title;
        HWND found = nullptr;
    } search{title};
    EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* search = reinterpret_cast<Search*>(lParam);
            WCHAR text[260];
            GetWindowTextW(window, text, 259);
            // A box that exists but is not yet shown is passed over, so callers polling with
            // Eventually get it only once it can be tapped.
            if (search->title == text && IsWindowVisible(window)) {
                search->found = window;
                // FALSE stops the enumeration and makes EnumWindows itself return FALSE, which is
                // why the caller reads found and not that result.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string DebugOutput() {
    char text[4096] = {};
    HostReadDebugOutput(50, text, sizeof(text));
    return text;
}

TEST(MessageBoxW, ATapOnOkEndsItWhileAnotherThreadIsBlockedInAWait) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(release, nullptr);
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = [release](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == BlockNow) {
            WaitForSingleObject(release, INFINITE); // as START waits for the relay thread
        }
        return message == WM_INITDIALOG;
    };
    TemplateBuilder main(WS_POPUP | WS_CAPTION, 0, 0, 113, 116, u"Forkline V1.30");
    main.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 10, 10, 40, 14, 1010, u"START");
    DialogThread dialog(main);
    // Posted and not sent: SendMessageW would hold this thread until the handler returned, and the
    // handler waits for an event that this thread sets.
    PostMessageW(dialog.Dialog(), BlockNow, 0, 0);
    ASSERT_TRUE(Eventually([release] { return HostCountWaiters(release) == 1; }));

    // Emptied first, so that the line looked for below must come from this box.
    HostClearDebugOutput();
    // MessageBoxW returns only when the box is answered, so it needs a thread of its own; the
    // future brings back the button's id and lets the wait have a limit.
    std::future<int> answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Cannot open the input port", u"Forkline",
                           MB_OK | MB_ICONWARNING);
    });
    HWND box = nullptr;
    ASSERT_TRUE(Eventually([&] { return (box = FindTopLevel(u"Forkline")) != nullptr; }));
    EXPECT_EQ(GetForegroundWindow(), box);
    HWND ok = GetDlgItem(box, IDOK);
    ASSERT_NE(ok, nullptr);
    Tap(ok);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
    EXPECT_NE(DebugOutput().find("MessageBox: Forkline: Cannot open the input port\n"),
              std::string::npos)
        << DebugOutput();
    EXPECT_FALSE(IsWindow(box));

    // The dialog's thread has to leave its wait before it can end the dialog, and the handle is
    // closed only after Finish, when that thread no longer waits on it.
    SetEvent(release);
    EXPECT_EQ(dialog.Finish(1), 1);
    CloseHandle(release);
}

TEST(MessageBoxW, OwnedByTheWindowOfABlockedThreadStillShowsAndAnswers) {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = [release](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == BlockNow) {
            WaitForSingleObject(release, INFINITE);
        }
        return message == WM_INITDIALOG;
    };
    TemplateBuilder main(WS_POPUP | WS_CAPTION, 0, 0, 113, 116, u"Owner");
    DialogThread dialog(main);
    PostMessageW(dialog.Dialog(), BlockNow, 0, 0);
    ASSERT_TRUE(Eventually([release] { return HostCountWaiters(release) == 1; }));
    HWND owner = dialog.Dialog();
    std::future<int> answer = std::async(
        std::launch::async, [owner] { return MessageBoxW(owner, u"Owned", u"Owned box", MB_OK); });
    HWND box = nullptr;
    ASSERT_TRUE(Eventually([&] { return (box = FindTopLevel(u"Owned box")) != nullptr; }));
    // The owner's thread is still parked here and at the check after the answer, so neither
    // disabling nor enabling the owner may depend on that thread handling a message.
    EXPECT_FALSE(IsWindowEnabled(owner)) << "the owner waits for the box";
    Tap(GetDlgItem(box, IDOK));
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
    EXPECT_TRUE(IsWindowEnabled(owner));
    SetEvent(release);
    dialog.Finish();
    CloseHandle(release);
}

TEST(MessageBoxW, EnterAnswersOk) {
    std::future<int> answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Please, choose a serial port", u"Forkline",
                           MB_OK | MB_ICONWARNING);
    });
    ASSERT_TRUE(Eventually([] { return FindTopLevel(u"Forkline") != nullptr; }));
    // The key names no window, so the box must have taken the keyboard focus by itself when it was
    // shown.
    HostInjectKey(VK_RETURN);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
}

TEST(MessageBoxW, ShowsItsIconTextAndButtonAboveOtherWindows) {
    // Covers x from 0 to 240 and y from 26 to 320, and belongs to the test thread, not to the one
    // that shows the box.
    HWND other = CreateWindowExW(0, u"STATIC", u"Other", WS_VISIBLE, 0, 26, 240, 294, nullptr,
                                 nullptr, nullptr, nullptr);
    std::future<int> answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Text", u"Caption", MB_OK | MB_ICONWARNING);
    });
    HWND box = nullptr;
    ASSERT_TRUE(Eventually([&] { return (box = FindTopLevel(u"Caption")) != nullptr; }));
    // A window shown afterwards by another thread stays below the box.
    SetForegroundWindow(other);
    // The tap goes to a point on the screen and not to a handle, so OK gets it only if the box is
    // still on top there; otherwise the wait below times out.
    POINT centre = CentreOf(GetDlgItem(box, IDOK));
    HostInjectTap(centre.x, centre.y);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
    DestroyWindow(other);
}

} // namespace
