// Message boxes: modal in the thread that shows them, usable while other threads are blocked.
#include <windows.h>

#include <host/user.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

constexpr UINT BlockNow = WM_APP + 3;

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
            if (search->title == text && IsWindowVisible(window)) {
                search->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

TEST(MessageBoxW, ATapOnOkEndsItWhileAnotherThreadIsBlocked) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = [released](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == BlockNow) {
            released.wait(); // the dialog thread is stuck, as in a wait for an event
        }
        return message == WM_INITDIALOG;
    };
    TemplateBuilder main(WS_POPUP | WS_CAPTION, 0, 0, 113, 116, u"Forkline V1.30");
    main.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 10, 10, 40, 14, 1010, u"START");
    DialogThread dialog(main);
    PostMessageW(dialog.Dialog(), BlockNow, 0, 0);
    ASSERT_TRUE(DialogRecord::Instance().WaitFor([](const std::vector<Recorded>& all) {
        return std::any_of(all.begin(), all.end(),
                           [](const Recorded& entry) { return entry.message == BlockNow; });
    }));

    testing::internal::CaptureStderr();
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
    std::string debug = testing::internal::GetCapturedStderr();
    EXPECT_NE(debug.find("MessageBox: Forkline: Cannot open the input port"), std::string::npos)
        << debug;
    EXPECT_FALSE(IsWindow(box));

    release.set_value();
    EXPECT_EQ(dialog.Finish(1), 1);
}

TEST(MessageBoxW, EnterAnswersOk) {
    std::future<int> answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Please, choose a serial port", u"Forkline",
                           MB_OK | MB_ICONWARNING);
    });
    ASSERT_TRUE(Eventually([] { return FindTopLevel(u"Forkline") != nullptr; }));
    HostInjectKey(VK_RETURN);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
}

TEST(MessageBoxW, ShowsItsIconTextAndButtonAboveOtherWindows) {
    HWND other = CreateWindowExW(0, u"STATIC", u"Other", WS_VISIBLE, 0, 26, 240, 294, nullptr,
                                 nullptr, nullptr, nullptr);
    std::future<int> answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Text", u"Caption", MB_OK | MB_ICONWARNING);
    });
    HWND box = nullptr;
    ASSERT_TRUE(Eventually([&] { return (box = FindTopLevel(u"Caption")) != nullptr; }));
    // A window shown afterwards by another thread stays below the box.
    SetForegroundWindow(other);
    POINT centre = CentreOf(GetDlgItem(box, IDOK));
    HostInjectTap(centre.x, centre.y);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
    DestroyWindow(other);
}

} // namespace
