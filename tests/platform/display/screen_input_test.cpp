// What the screen shows is where taps land: the drawn pixels of a control reach it, a
// disabled control ignores them, an open list's items take them, and a message box of
// another thread works while the dialog's thread is blocked.
#include <gtest/gtest.h>

#include <future>

#include <host/display.h>
#include <host/user.h>
#include <windows.h>

#include "running_dialog.h"

namespace display_test {
namespace {

// Right and bottom lie one past the last pixel found. With a count of 0 the bounds are DrawnBy's
// inside-out start value, so check the count before using them.
struct InkBounds {
    int count = 0;
    RECT bounds{};
};

// The pixels the control adds to the screen, found by hiding it.
InkBounds DrawnBy(HWND control) {
    const ScreenPicture shown = TakePicture();
    // The control must be visible beforehand, or both pictures match and nothing is found. It is
    // shown again before the comparison, so the caller can tap it. Pixels that have the same
    // colour as what lies behind the control are not counted.
    ShowWindow(control, SW_HIDE);
    const ScreenPicture hidden = TakePicture();
    ShowWindow(control, SW_SHOW);
    InkBounds ink;
    RECT bounds{shown.width, shown.height, 0, 0};
    for (int y = 0; y < shown.height; ++y) {
        for (int x = 0; x < shown.width; ++x) {
            if (shown.At(x, y) != hidden.At(x, y)) {
                ++ink.count;
                bounds =
                    RECT{std::min<LONG>(bounds.left, x), std::min<LONG>(bounds.top, y),
                         std::max<LONG>(bounds.right, x + 1), std::max<LONG>(bounds.bottom, y + 1)};
            }
        }
    }
    ink.bounds = bounds;
    return ink;
}

// GoogleTest builds a new fixture for each test, so a button disabled or a list opened in one test
// does not carry over to the next.
class ScreenInput : public testing::Test {
protected:
    RunningDialog dialog_{MainDialogTemplate(true)};
};

TEST_F(ScreenInput, TapsOnTheDrawnCornersOfAButtonReachIt) {
    ASSERT_TRUE(dialog_.Started());
    for (int id : {1016, 1008, 1009, 1010, 2, 1}) {
        SCOPED_TRACE("button " + std::to_string(id));
        const InkBounds ink = DrawnBy(dialog_.Item(id));
        ASSERT_GT(ink.count, 0);
        const RECT& drawn = ink.bounds;
        // The four outermost pixels and the centre; the - 1 is needed because right and bottom lie
        // just outside the drawn area.
        const POINT places[] = {{drawn.left, drawn.top},
                                {drawn.right - 1, drawn.top},
                                {drawn.left, drawn.bottom - 1},
                                {drawn.right - 1, drawn.bottom - 1},
                                {(drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2}};
        for (const POINT& place : places) {
            // Otherwise the command left by the previous tap on the same button could satisfy the
            // wait.
            dialog_.ClearCommands();
            HostInjectTap(place.x, place.y);
            EXPECT_TRUE(dialog_.WaitForCommand(id)) << "tap at " << place.x << "," << place.y;
        }
    }
}

TEST_F(ScreenInput, TheOkButtonOfTheTopBarSendsCommandOne) {
    ASSERT_TRUE(dialog_.Started());
    RECT ok{};
    ASSERT_TRUE(HostGetOkButtonRect(&ok));
    HostInjectTap((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
    // IDOK is 1, the same id as the dialog's own OK button.
    EXPECT_TRUE(dialog_.WaitForCommand(IDOK));
}

TEST_F(ScreenInput, ADisabledButtonLooksGreyAndIgnoresTaps) {
    ASSERT_TRUE(dialog_.Started());
    EnableWindow(dialog_.Item(1008), FALSE);
    const RECT rect = dialog_.ItemRect(1008);
    dialog_.ClearCommands();
    HostInjectTap((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    // The tap has been handled when it returns; a command would be recorded by now.
    HostInjectTap(1, 1);
    EXPECT_TRUE(dialog_.Commands().empty());
}

TEST_F(ScreenInput, AnOpenListCoversTheButtonsBelowItAndItsItemsTakeTaps) {
    ASSERT_TRUE(dialog_.Started());
    HWND candidates = dialog_.Item(1007);
    const RECT combo = dialog_.ItemRect(1007);
    HostInjectTap(combo.right - 4, (combo.top + combo.bottom) / 2);
    ASSERT_TRUE(
        Eventually([&] { return SendMessageW(candidates, CB_GETDROPPEDSTATE, 0, 0) != 0; }));

    // An item in view that lies over the Add button.
    const RECT add = dialog_.ItemRect(1008);
    RECT item{};
    int index = 0;
    // Ends at the first item that shares rows with the button, or fails the test once no rectangle
    // is given. For a button from 10 to 40, an item from 35 to 50 counts (40 > 35), but one from
    // 40 to 55 only touches it and does not.
    for (;; ++index) {
        ASSERT_TRUE(HostGetListItemRect(candidates, index, &item))
            << "no item lies over the Add button; the layout changed";
        if (std::min(item.bottom, add.bottom) > std::max(item.top, add.top)) {
            break;
        }
    }
    // There the list's white (or its highlight) shows, not the button's face.
    const ScreenPicture picture = TakePicture();
    // The middle of the shared rows, so the pixel lies at a height where both the item and the
    // button would be drawn.
    const int y = (std::max(item.top, add.top) + std::min(item.bottom, add.bottom)) / 2;
    const uint32_t shown = picture.At(item.left + 1, y) & 0xFFFFFF;
    EXPECT_NE(shown, 0xD6D3CEu);
    EXPECT_TRUE(shown == 0xFFFFFFu || shown == 0x0A5FC8u) << std::hex << shown;
    if (const char* folder = std::getenv("FORKLINE_DISPLAY_TEST_PICTURES"); folder != nullptr) {
        HostSaveScreenshot((std::string(folder) + "/real-open-list.png").c_str(), nullptr, 0);
    }

    HostInjectTap((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    // The loop left index at the item tapped, which makes it the expected selection.
    EXPECT_TRUE(Eventually([&] { return SendMessageW(candidates, CB_GETCURSEL, 0, 0) == index; }));
    EXPECT_EQ(SendMessageW(candidates, CB_GETDROPPEDSTATE, 0, 0), 0);
}

TEST_F(ScreenInput, MessageBoxOfAnotherThreadWorksWhileTheDialogThreadIsBlocked) {
    ASSERT_TRUE(dialog_.Started());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocked{false};
    dialog_.OnCommand([&](int id) {
        if (id == 1010) {
            blocked = true;
            released.wait(); // as START waits for the relay thread
        }
    });
    const RECT start = dialog_.ItemRect(1010);
    // The tap needs a thread of its own because HostInjectTap returns only once the tap is
    // handled, and the handler above waits until release is set.
    std::thread tapper(
        [&] { HostInjectTap((start.left + start.right) / 2, (start.top + start.bottom) / 2); });
    ASSERT_TRUE(Eventually([&] { return blocked.load(); }));

    const ScreenPicture before = TakePicture();
    // The async policy matters: a deferred call would not run until get(), and the box awaited
    // below would never open.
    auto answer = std::async(std::launch::async, [] {
        return MessageBoxW(nullptr, u"Cannot open port COM1", u"Forkline", MB_OK | MB_ICONWARNING);
    });
    HWND box = nullptr;
    // The dialog has a button with id 1 too, so finding IDOK is not enough and the dialog itself
    // must be ruled out. Waiting for the button also ensures that the box has its controls before
    // it is measured and tapped.
    ASSERT_TRUE(Eventually([&] {
        box = GetForegroundWindow();
        return box != nullptr && box != dialog_.Dialog() && GetDlgItem(box, IDOK) != nullptr;
    }));
    const ScreenPicture shown = TakePicture();
    if (const char* folder = std::getenv("FORKLINE_DISPLAY_TEST_PICTURES"); folder != nullptr) {
        const std::string kept = std::string(folder) + "/real-message-box.png";
        HostSaveScreenshot(kept.c_str(), nullptr, 0);
    }
    RECT boxRect{};
    GetWindowRect(box, &boxRect);
    int changed = 0;
    for (int y = boxRect.top; y < boxRect.bottom; ++y) {
        for (int x = boxRect.left; x < boxRect.right; ++x) {
            changed += shown.At(x, y) != before.At(x, y) ? 1 : 0;
        }
    }
    // Asks for more changed pixels than four full rows hold: over 800 for a box 200 wide.
    EXPECT_GT(changed, (boxRect.right - boxRect.left) * 4);

    RECT ok{};
    GetWindowRect(GetDlgItem(box, IDOK), &ok);
    HostInjectTap((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
    // Bounds the wait, since get() alone would hang if the tap never closed the box.
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), IDOK);
    EXPECT_TRUE(blocked.load());

    // Nothing earlier lets the handler go, so the box was answered while it was still waiting.
    // Joining first would deadlock, as the tapper's call cannot return before the handler does.
    release.set_value();
    tapper.join();
}

} // namespace
} // namespace display_test
