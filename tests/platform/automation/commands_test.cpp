// The automation commands against a dialog of this process, run as the socket runs them.
#include <windows.h>

#include <regex>
#include <unistd.h>

#include <host/kernel.h>
#include <host/user.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "automation_fixture.h"

using namespace automation_tests;
using user_tests::DialogRecord;
using user_tests::DialogThread;
using user_tests::Recorded;

namespace {

// Lies above WM_USER (1024), so an entry with this number in the dialog's record cannot be
// mistaken for a system message.
constexpr UINT TrayCallback = 3025;
// The tray test spells this number out in its command lines, so a change here must be made there
// too; 5001 has to stay unused, as it stands for an unknown icon.
constexpr UINT TrayId = 5000;

// The dialog's record is one object shared by the whole process. Without the reset before each
// test, a click recorded by an earlier test would satisfy HasCommand in a later one.
class AutomationCommands : public testing::Test {
protected:
    void SetUp() override {
        DialogRecord::Instance().Reset();
        // Has to run before the test creates its DialogThread, because the lists are filled while
        // the dialog handles WM_INITDIALOG.
        FillListsOnInit();
    }
};

// Searches everything recorded since the last Reset, so it proves that a notification arrived, but
// not how often or in which order.
bool HasCommand(WORD id, WORD code) {
    for (const auto& [seenId, seenCode] : DialogRecord::Instance().Commands()) {
        if (seenId == id && seenCode == code) {
            return true;
        }
    }
    return false;
}

// Holds at most 255 characters and the terminating null; a longer window text would be compared in
// cut form.
std::u16string TextOf(HWND window) {
    WCHAR text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

// Runs "controls" anew on each call, so the line shows the state at that moment. Returns an empty
// string when no control has the ID.
std::string ControlLineOf(int id) {
    for (const std::string& line : RunCommandLine("controls")) {
        // The space after the number makes the match exact: without it, ID 1 would also match
        // "id=10".
        if (StartsWith(line, "id=" + std::to_string(id) + " ")) {
            return line;
        }
    }
    return {};
}

} // namespace

TEST_F(AutomationCommands, WindowsGivesOneLinePerTopLevelWindowWithItsTitleQuoted) {
    DialogThread dialog(TestDialog(u"Say \"hi\" \\ there"));
    std::vector<std::string> lines = RunCommandLine("windows");
    // The dialog's controls are windows too, but they must not get lines here.
    ASSERT_EQ(lines.size(), 1u);
    char handle[32];
    snprintf(handle, sizeof handle, "0x%llx",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(dialog.Dialog())));
    // The pattern has to match the whole line, so a new or reordered field fails the test. Only
    // the first two numbers of the rectangle may be negative.
    std::regex expected("hwnd=" + std::string(handle) + " pid=" + std::to_string(getpid()) +
                        R"re( title="Say \\"hi\\" \\\\ there" class=\S+ visible=1 enabled=1 )re"
                        R"re(rect=-?\d+,-?\d+,\d+,\d+)re");
    EXPECT_TRUE(std::regex_match(lines[0], expected)) << lines[0];
}

TEST_F(AutomationCommands, ControlsListsTextStateRectAndTheItemsOfLists) {
    DialogThread dialog(TestDialog());
    // Disabled so that the edit's line must show enabled=0 while the button's still shows
    // enabled=1, which proves the state is read per control.
    EnableWindow(dialog.Item(EditId), FALSE);
    std::regex button(
        R"re(id=10 class=BUTTON text="Press" enabled=1 visible=1 rect=\d+,\d+,\d+,\d+)re");
    EXPECT_TRUE(std::regex_match(ControlLineOf(ButtonId), button)) << ControlLineOf(ButtonId);
    std::regex edit(R"re(id=30 class=EDIT text="" enabled=0 visible=1 rect=\S+)re");
    EXPECT_TRUE(std::regex_match(ControlLineOf(EditId), edit)) << ControlLineOf(EditId);
    std::string list = ControlLineOf(ListId);
    // The beginning and the end of the joined items are checked separately. Item 11 is out of view
    // in the list box, so its presence shows that all items are reported and not just the visible
    // ones; sel=-1 means that nothing is selected.
    EXPECT_NE(list.find(R"( items="Item 0|Item 1|Item 2|)"), std::string::npos) << list;
    EXPECT_NE(list.find("|Item 11\" sel=-1"), std::string::npos) << list;
}

TEST_F(AutomationCommands, ControlsFindsAWindowByPartOfItsTitle) {
    DialogThread dialog(TestDialog(u"Forkline V1.30"));
    EXPECT_FALSE(ControlLineOf(ButtonId).empty());
    // "V1.3" is only a part of "V1.30". The four lines are one for each control of the dialog:
    // button, combo box, edit and list box.
    EXPECT_EQ(RunCommandLine("controls V1.3").size(), 4u);
    EXPECT_EQ(RunCommandLine("controls \"no such window\""),
              std::vector<std::string>{"error: no such window"});
}

// The record is checked right after the command with no waiting, so the test holds only if the
// click has been handled by the time the command returns. An empty output means success.
TEST_F(AutomationCommands, TapControlReachesTheButtonBeforeItReturns) {
    DialogThread dialog(TestDialog());
    EXPECT_TRUE(RunCommandLine("tap-control 10").empty());
    EXPECT_TRUE(HasCommand(ButtonId, BN_CLICKED));
}

// A tap on a disabled control does nothing, so a command that taps one said it succeeded
// while nothing happened (Exit during a run).
TEST_F(AutomationCommands, ATapOnADisabledControlFailsAndReachesNothing) {
    DialogThread dialog(TestDialog());
    const struct {
        const char* line;
        WORD disabled;
        bool wholeWindow;
        const char* expected;
    } cases[] = {
        {"tap-control 10", ButtonId, false,
         "error: control 10 is disabled: a tap would do nothing"},
        {"choose 20 \"Item 3\"", ComboId, false,
         "error: control 20 is disabled: a tap would do nothing"},
        {"choose 40 \"Item 3\"", ListId, false,
         "error: control 40 is disabled: a tap would do nothing"},
        {"tap-control 10", ButtonId, true,
         "error: control 10 is in a disabled window: a tap would do nothing"},
    };
    // Each case runs the same line twice, first disabled and then enabled. The second run proves
    // that the refusal came from the disabled state and not from a mistake in the line.
    for (const auto& entry : cases) {
        // The enabled run of the previous case leaves notifications in the record, which would
        // break the check for an empty one below.
        DialogRecord::Instance().Reset();
        // In the whole-window case the button itself stays enabled and only its dialog is
        // disabled, which is why the expected message differs.
        HWND target = entry.wholeWindow ? dialog.Dialog() : dialog.Item(entry.disabled);
        EnableWindow(target, FALSE);
        EXPECT_EQ(RunCommandLine(entry.line), std::vector<std::string>{entry.expected})
            << entry.line;
        EXPECT_TRUE(DialogRecord::Instance().Commands().empty()) << entry.line;
        EnableWindow(target, TRUE);
        EXPECT_TRUE(RunCommandLine(entry.line).empty()) << entry.line << " once enabled";
    }
    // Left by the enabled run of the third case, which chose "Item 3"; the last case only taps the
    // button.
    EXPECT_EQ(SendMessageW(dialog.Item(ListId), LB_GETCURSEL, 0, 0), 3);
}

TEST_F(AutomationCommands, TapAtAPixelGoesThroughHitTesting) {
    DialogThread dialog(TestDialog());
    RECT rect{};
    // Screen coordinates, which is what "tap" takes. The 2 pixels added below put the point inside
    // the button instead of on its corner.
    GetWindowRect(dialog.Item(ButtonId), &rect);
    RunCommandLine("tap " + std::to_string(rect.left + 2) + " " + std::to_string(rect.top + 2));
    EXPECT_TRUE(HasCommand(ButtonId, BN_CLICKED));
}

// Item 9 is not among the items the open list shows at first, so it can be picked only after
// scrolling.
TEST_F(AutomationCommands, ChoosePicksAComboItemScrollingTheOpenListToIt) {
    DialogThread dialog(TestDialog());
    EXPECT_TRUE(RunCommandLine("choose 20 \"Item 9\"").empty());
    EXPECT_EQ(SendMessageW(dialog.Item(ComboId), CB_GETCURSEL, 0, 0), 9);
    EXPECT_EQ(SendMessageW(dialog.Item(ComboId), CB_GETDROPPEDSTATE, 0, 0), FALSE);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so this notification shows that the item was picked as
    // a user would pick it.
    EXPECT_TRUE(HasCommand(ComboId, CBN_SELCHANGE));
    EXPECT_NE(ControlLineOf(ComboId).find("text=\"Item 9\""), std::string::npos);
}

TEST_F(AutomationCommands, ChoosePicksAListBoxItemOutOfView) {
    DialogThread dialog(TestDialog());
    RunCommandLine("choose 40 \"Item 11\"");
    EXPECT_EQ(SendMessageW(dialog.Item(ListId), LB_GETCURSEL, 0, 0), 11);
    EXPECT_TRUE(HasCommand(ListId, LBN_SELCHANGE));
    // The list is now scrolled to its end, so going back to the first item tests scrolling in the
    // other direction.
    RunCommandLine("choose 40 \"Item 0\"");
    EXPECT_EQ(SendMessageW(dialog.Item(ListId), LB_GETCURSEL, 0, 0), 0);
}

TEST_F(AutomationCommands, ChooseOfAnUnknownItemChangesNothing) {
    DialogThread dialog(TestDialog());
    std::vector<std::string> output = RunCommandLine("choose 20 \"Item 99\"");
    ASSERT_EQ(output.size(), 1u);
    EXPECT_TRUE(StartsWith(output[0], "error: no item"));
    // CB_ERR means no selection, the state the combo box started in. The list must not be left
    // open either.
    EXPECT_EQ(SendMessageW(dialog.Item(ComboId), CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(dialog.Item(ComboId), CB_GETDROPPEDSTATE, 0, 0), FALSE);
}

TEST_F(AutomationCommands, TypeWritesIntoTheFocusedEditField) {
    DialogThread dialog(TestDialog());
    // "type" names no control: the text goes to whatever has the focus, so the edit is tapped
    // first.
    RunCommandLine("tap-control 30");
    RunCommandLine("type \"two words\"");
    EXPECT_EQ(TextOf(dialog.Item(EditId)), u"two words");
    RunCommandLine("key Backspace");
    // Backspace has removed the final "s", leaving "two word". The two arguments here are joined
    // by one space into s, and a "quote", which restores the letter and adds the rest.
    RunCommandLine("type s, \"and a \\\"quote\\\"\"");
    EXPECT_EQ(TextOf(dialog.Item(EditId)), u"two words, and a \"quote\"");
}

TEST_F(AutomationCommands, KeyEnterPressesTheDefaultButton) {
    DialogThread dialog(TestDialog());
    // Puts the focus on the edit, so that Enter can reach the button only as the dialog's default
    // button and not as the focused control.
    RunCommandLine("tap-control 30");
    EXPECT_TRUE(RunCommandLine("key Enter").empty());
    EXPECT_TRUE(HasCommand(ButtonId, BN_CLICKED));
}

TEST_F(AutomationCommands, TrayListsTheIconAndTapTrayPostsButtonDownThenUp) {
    DialogThread dialog(TestDialog());
    NOTIFYICONDATA data{};
    data.cbSize = sizeof(NOTIFYICONDATA);
    data.hWnd = dialog.Dialog();
    data.uID = TrayId;
    // NIF_MESSAGE makes uCallbackMessage count; without it the icon would have no message to
    // report taps with.
    data.uFlags = NIF_MESSAGE | NIF_ICON;
    data.uCallbackMessage = TrayCallback;
    ASSERT_TRUE(Shell_NotifyIcon(NIM_ADD, &data));
    std::vector<std::string> tray = RunCommandLine("tray");
    ASSERT_EQ(tray.size(), 1u);
    EXPECT_TRUE(StartsWith(tray[0], "id=5000 hwnd=0x")) << tray[0];
    EXPECT_TRUE(RunCommandLine("tap-tray 5000").empty());
    std::vector<LPARAM> seen;
    for (const Recorded& entry : DialogRecord::Instance().All()) {
        // The callback carries the icon's ID in wParam and the mouse message in lParam, so the
        // loop collects just this icon's mouse messages in order of arrival.
        if (entry.message == TrayCallback && entry.wParam == TrayId) {
            seen.push_back(entry.lParam);
        }
    }
    // Compares the whole sequence, so a missing, repeated or swapped message fails.
    EXPECT_EQ(seen, (std::vector<LPARAM>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_TRUE(StartsWith(RunCommandLine("tap-tray 5001").at(0), "error: "));
}

TEST(AutomationDebug, DebugGivesTheLastLinesOldestFirst) {
    OutputDebugStringW(u"first line\n");
    OutputDebugStringW(u"second line\n");
    OutputDebugStringW(u"Forkline is already running...\n");
    // The lines come back without the newline they were written with, and the first of the three
    // is left out.
    EXPECT_EQ(RunCommandLine("debug 2"),
              (std::vector<std::string>{"second line", "Forkline is already running..."}));
    // Zero means no lines, not all of them.
    EXPECT_EQ(RunCommandLine("debug 0"), std::vector<std::string>{});
    // Only a lower bound, since other tests in the same process may have written debug lines too.
    EXPECT_GE(RunCommandLine("debug").size(), 3u);
}

TEST(AutomationState, StateListsTheStatusBoardByKeyAndForgetsAnEmptyLine) {
    HostSetStatusLine("tcp.COM3", "clients=2");
    HostSetStatusLine("input.COM1", "state=waiting");
    // Set in the order tcp, input but listed the other way round, so the order comes from the key
    // and not from insertion.
    EXPECT_EQ(RunCommandLine("state"),
              (std::vector<std::string>{"input.COM1 state=waiting", "tcp.COM3 clients=2"}));
    HostSetStatusLine("input.COM1", "state=open");
    HostSetStatusLine("tcp.COM3", "");
    // An empty key is ignored, so the next check still finds a single line.
    HostSetStatusLine("", "no key is no line");
    EXPECT_EQ(RunCommandLine("state"), std::vector<std::string>{"input.COM1 state=open"});
    // A null value removes the line just as an empty one does, and leaves the board empty for
    // other tests.
    HostSetStatusLine("input.COM1", nullptr);
    EXPECT_EQ(RunCommandLine("state"), std::vector<std::string>{});
}

TEST(AutomationErrors, BadCommandLinesGiveOneErrorLine) {
    // Some of these lines are well formed and fail for lack of a target: "tap-control 10" works in
    // the tests above, but no dialog is open here.
    const char* lines[] = {
        "",
        "fly",
        "tap 1",
        "tap x y",
        "tap-control",
        "tap-control 10",
        "choose 20",
        "key Home",
        "type",
        "controls \"open quote",
        "debug -1",
        "post 1 2 3",
        "post 0x400 3025 5000 513",
        "screenshot",
        "state now",
    };
    for (const char* line : lines) {
        std::vector<std::string> output = RunCommandLine(line);
        ASSERT_EQ(output.size(), 1u) << line;
        EXPECT_TRUE(StartsWith(output[0], "error: ")) << line << " gave " << output[0];
    }
}

TEST(AutomationErrors, NumbersOutOfRangeAreRefusedNotWrapped) {
    // Several values would hit a real target if they wrapped: 18446744073709551626 is 2^64 + 10
    // and would become the button's ID, 65556 is 65536 + 20, the combo box, and 4294972296 is 2^32
    // + 5000, the tray icon. No dialog is open, so the arguments must be checked before any window
    // is looked up.
    const std::pair<const char*, const char*> cases[] = {
        {"tap 18446744073709551615 5",
         "error: tap: X \"18446744073709551615\" is out of range (-32768 to 32767)"},
        {"tap 5 -9223372036854775809",
         "error: tap: Y \"-9223372036854775809\" is out of range (-32768 to 32767)"},
        {"tap 32768 0", "error: tap: X \"32768\" is out of range (-32768 to 32767)"},
        {"tap 1 y", "error: tap: Y \"y\" is not a number"},
        {"tap-control 18446744073709551626",
         "error: tap-control: ID \"18446744073709551626\" is out of range (0 to 65535)"},
        {"choose 65556 x", "error: choose: ID \"65556\" is out of range (0 to 65535)"},
        {"tap-tray 4294972296",
         "error: tap-tray: ID \"4294972296\" is out of range (0 to 4294967295)"},
        {"debug 18446744073709551615",
         "error: debug: N \"18446744073709551615\" is out of range (0 to 100000)"},
        {"debug -1", "error: debug: N \"-1\" is out of range (0 to 100000)"},
        {"post 1 4294967297 0 0",
         "error: post: MESSAGE \"4294967297\" is out of range (0 to 4294967295)"},
        {"post 1 0 -1 0", "error: post: WPARAM \"-1\" is out of range (0 to 18446744073709551615)"},
        {"post 1 0 0 9223372036854775808",
         "error: post: LPARAM \"9223372036854775808\" is out of range (-9223372036854775808 to "
         "9223372036854775807)"},
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(RunCommandLine(line), std::vector<std::string>{expected}) << line;
    }
}
