// The program's dialog, port lists and START/STOP, run in-process on the test's device.
#include <stdlib.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <host/kernel.h>
#include <host/shell.h>
#include <host/user.h>

#include "app_state.h"
#include "program_fixture.h"
#include "resource.h"
#include "support/product/product_test.h"
#include "tray_icon.h"

namespace {

using product_test::ActiveVirtualPort;
using product_test::DismissMessageBox;
using product_test::Eventually;
using program_test::AddBuiltInPorts;
using program_test::Program;

using Items = std::vector<std::u16string>;

// The controls locked during a run. Exit (IDCANCEL) is among them, while START/STOP, OK and About
// are expected to stay usable in both states.
const int DisabledWhileRunning[] = {IDC_BAUD_RATE, IDC_INPUT_PORT, IDC_CANDIDATE_PORT,
                                    IDC_ADD,       IDC_DELETE,     IDC_OUTPUT_LIST,
                                    IDCANCEL};

std::u16string Port(int number) {
    return u"COM" + product_test::Utf16(std::to_string(number).c_str()) + u":";
}

// Reads the controls at once without polling, so a caller must first know that the dialog thread
// has finished its change of state.
void ExpectPortControlsEnabled(const Program& program, bool enabled) {
    for (int id : DisabledWhileRunning) {
        EXPECT_EQ(program.Enabled(id), enabled) << "control " << id;
    }
    EXPECT_TRUE(program.Enabled(IDC_START_STOP));
    EXPECT_TRUE(program.Enabled(IDOK));
    EXPECT_TRUE(program.Enabled(IDC_ABOUT));
}

// Chooses the candidate with this text and adds it to the outputs.
void AddOutput(Program& program, int port) {
    // Looked up by text because positions depend on the built-in ports: COM3 is at position 3 when
    // none is registered, but at position 1 when COM1 and COM2 are taken.
    Items candidates = program.Items(IDC_CANDIDATE_PORT);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i] == Port(port)) {
            program.Select(IDC_CANDIDATE_PORT, static_cast<int>(i));
            // The command is sent, not posted, so the port has moved to the outputs by the time
            // this returns.
            program.Command(IDC_ADD);
            return;
        }
    }
    ADD_FAILURE() << "no candidate COM" << port << ":";
}

// Of the ten numbers 0 to 9, the two built-in ones go to the input list and the other eight stay
// as candidates.
TEST(PortLists, CandidatesLeaveOutTheBuiltInPortNumbers) {
    AddBuiltInPorts({{u"Serial1", true, 1, u"COM1: first"}, {u"Serial2", true, 2, u""}});
    Program program;
    program.Start();
    EXPECT_EQ(program.Items(IDC_CANDIDATE_PORT), (Items{u"COM0:", u"COM3:", u"COM4:", u"COM5:",
                                                        u"COM6:", u"COM7:", u"COM8:", u"COM9:"}));
    // A FriendlyName shows as it is; without one, the subkey name and the port.
    EXPECT_EQ(program.Items(IDC_INPUT_PORT), (Items{u"COM1: first", u"Serial2 COM2:"}));
    // No candidate is preselected, so an Add without a choice has nothing to move.
    EXPECT_EQ(program.Selection(IDC_CANDIDATE_PORT), CB_ERR);
}

// The number comes from the Index value alone. The FriendlyName here mentions COM1, yet the port
// is neither offered as an input nor taken out of the candidates.
TEST(PortLists, ADriverWithoutIndexIsNotListedNorExcluded) {
    AddBuiltInPorts({{u"Serial1", false, 0, u"COM1: no index"}, {u"Serial2", true, 2, u""}});
    Program program;
    program.Start();
    EXPECT_EQ(program.Items(IDC_INPUT_PORT), (Items{u"Serial2 COM2:"}));
    Items candidates = program.Items(IDC_CANDIDATE_PORT);
    // Stops the test before candidates[1] would read past the end of a short list.
    ASSERT_GE(candidates.size(), 2u);
    EXPECT_EQ(candidates[1], u"COM1:");
}

// Writes a text value as raw bytes: `characters` of it, with or without a terminator.
void WriteRawText(const char16_t* keyPath, const char16_t* name, const std::u16string& text,
                  bool terminated) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, 0,
                              nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // "GPS" is stored as 6 bytes without its terminator and as 8 with it.
    const DWORD size = static_cast<DWORD>((text.size() + (terminated ? 1 : 0)) * sizeof(WCHAR));
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), size);
    RegCloseKey(key);
}

// Registry data may lack a terminator or be longer than the reader's buffer. An unusable
// FriendlyName falls back to the subkey name and port, while an unusable Prefix drops the driver
// from the list.
TEST(PortLists, OddRegistryTextsStayInsideTheirBuffers) {
    AddBuiltInPorts({{u"Unterminated", true, 1, u""},
                     {u"Full", true, 2, u""},
                     {u"Long", true, 3, u""},
                     {u"WrongPrefix", true, 4, u""}});
    // Stored without a terminator: read as the three letters.
    WriteRawText(u"\\Drivers\\BuiltIn\\Unterminated", u"FriendlyName", u"GPS", false);
    // 128 characters without a terminator fill the buffer: the name counts as absent.
    WriteRawText(u"\\Drivers\\BuiltIn\\Full", u"FriendlyName", std::u16string(128, u'F'), false);
    // 301 characters with the terminator, far more than the 128 that fill the buffer, so the entry
    // shows as "Long COM3:".
    WriteRawText(u"\\Drivers\\BuiltIn\\Long", u"FriendlyName", std::u16string(300, u'L'), true);
    // Replaces the "COM" that AddBuiltInPorts wrote, so this has to follow that call. The value
    // begins with C but is not the prefix, and port 4 is missing from the expected inputs.
    WriteRawText(u"\\Drivers\\BuiltIn\\WrongPrefix", u"Prefix", std::u16string(400, u'C'), true);
    Program program;
    program.Start();
    EXPECT_EQ(program.Items(IDC_INPUT_PORT), (Items{u"GPS", u"Full COM2:", u"Long COM3:"}));
}

TEST(PortLists, AddAndDeleteMovePortsBetweenTheLists) {
    // Seven of the ten numbers are taken, which leaves a candidate list short enough to compare
    // whole after each move.
    AddBuiltInPorts({{u"A", true, 1, u""},
                     {u"B", true, 2, u""},
                     {u"C", true, 5, u""},
                     {u"D", true, 6, u""},
                     {u"E", true, 7, u""},
                     {u"F", true, 8, u""},
                     {u"G", true, 9, u""}});
    Program program;
    program.Start();
    ASSERT_EQ(program.Items(IDC_CANDIDATE_PORT), (Items{u"COM0:", u"COM3:", u"COM4:"}));
    AddOutput(program, 3);
    EXPECT_EQ(program.Items(IDC_CANDIDATE_PORT), (Items{u"COM0:", u"COM4:"}));
    EXPECT_EQ(program.Items(IDC_OUTPUT_LIST), (Items{u"COM3:"}));
    // Program::Select sends a combo box message, so the list box selection is set directly.
    SendMessageW(program.Control(IDC_OUTPUT_LIST), LB_SETCURSEL, 0, 0);
    program.Command(IDC_DELETE);
    // A deleted port is appended, not sorted back in: COM3 now follows COM4.
    EXPECT_EQ(program.Items(IDC_CANDIDATE_PORT), (Items{u"COM0:", u"COM4:", u"COM3:"}));
    EXPECT_TRUE(program.Items(IDC_OUTPUT_LIST).empty());
    // Nothing selected: nothing moves.
    program.Command(IDC_ADD);
    program.Command(IDC_DELETE);
    EXPECT_EQ(program.Items(IDC_CANDIDATE_PORT).size(), 3u);
    EXPECT_TRUE(product_test::DebugOutputContains("Add\n"));
    EXPECT_TRUE(product_test::DebugOutputContains("Delete\n"));
}

TEST(PortLists, TheSavedChoicesAreSelectedAtStart) {
    AddBuiltInPorts({{u"Serial1", true, 1, u""}, {u"Serial2", true, 2, u""}});
    settings.inputPort = 2;
    settings.baudIndex = 4;
    // Loaded from the file; the values above only show that the file wins.
    std::ofstream file(std::string(getenv("FORKLINE_ROOT")) + "/Settings.dat", std::ios::binary);
    // Three little-endian 32-bit fields: input port 2, baud index 4, and a zero.
    const char bytes[12] = {2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    file.write(bytes, sizeof(bytes));
    // Closing flushes the stream; the bytes have to be in the file before Start lets the program
    // load it.
    file.close();
    Program program;
    program.Start();
    // The file holds a port number, the list a position: port 2 is the second entry, so position
    // 1.
    EXPECT_EQ(program.Selection(IDC_INPUT_PORT), 1);
    EXPECT_EQ(program.Selection(IDC_BAUD_RATE), 4);
    EXPECT_EQ(program.Items(IDC_BAUD_RATE).size(), 15u);
}

// START and STOP with a virtual port of the test as the input.
class StartStop : public testing::Test {
protected:
    // Common starting point: COM5 is live as a possible input, baud position 12 is chosen and COM3
    // is the one output. Tests then take away or replace a single part of it. A failed assertion
    // here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(input.IsActive());
        program.Start();
        program.Select(IDC_BAUD_RATE, 12);
        AddOutput(program, 3);
    }

    // The selection is cleared first because clearing it also empties the edit field; in the other
    // order the typed text would be lost.
    void TypeInputPort(const char16_t* text) {
        program.Select(IDC_INPUT_PORT, -1);
        SetWindowTextW(program.Control(IDC_INPUT_PORT), text);
    }

    // Declared before program and therefore destroyed after it, so the input device is still there
    // while the program shuts down and stops its relay.
    ActiveVirtualPort input{5};
    Program program;
};

// Lower-case "com5" without a colon is accepted as port 5. Both commands are sent, so the dialog
// has finished each change of state before the checks and no polling is needed.
TEST_F(StartStop, TypedPortStartsARunAndStopReturnsToIdle) {
    TypeInputPort(u"com5");
    program.Command(IDC_START_STOP);
    EXPECT_EQ(appState.running, 1);
    EXPECT_EQ(settings.inputPort, 5);
    EXPECT_EQ(settings.baudIndex, 12);
    EXPECT_EQ(program.Text(IDC_START_STOP), u"STOP SPLITTER");
    ExpectPortControlsEnabled(program, false);
    EXPECT_NE(appState.keepAwakeTimer, 0u);
    EXPECT_TRUE(product_test::DebugOutputContains("Start\\Stop\n"));

    program.Command(IDC_START_STOP);
    EXPECT_EQ(appState.running, 0);
    // After a run the caption is "START SPLITTER", while a dialog that has never run shows plain
    // "START". Other tests use this difference to tell whether a run took place.
    EXPECT_EQ(program.Text(IDC_START_STOP), u"START SPLITTER");
    ExpectPortControlsEnabled(program, true);
    EXPECT_EQ(appState.keepAwakeTimer, 0u);
    // The virtual output device exists only for the run: STOP has to take COM3 down again.
    EXPECT_FALSE(product_test::DeviceExists(TEXT("COM3:")));
}

TEST_F(StartStop, TextThatIsNoPortShowsTheMessageAndStartsNothing) {
    TypeInputPort(u"GPS");
    // Posted, because the refusal opens a message box. A sent command would not return until
    // someone dismissed it, and the dismissal comes from this same thread.
    program.PostCommand(IDC_START_STOP);
    EXPECT_TRUE(DismissMessageBox(u"Forkline"));
    EXPECT_TRUE(product_test::DebugOutputContains(
        "Please, choose a serial port from the list or enter manually one COMx"));
    EXPECT_EQ(appState.running, 0);
    EXPECT_EQ(program.Text(IDC_START_STOP), u"START");
}

// Only one digit is taken as a port number. COM12 is not cut down to COM1; the earlier value 5
// stays, and the run starts on COM5.
TEST_F(StartStop, APortNumberAboveNineKeepsThePortHeldBefore) {
    // Set after the fixture has started the program, so loading the settings at start cannot
    // overwrite it.
    settings.inputPort = 5;
    TypeInputPort(u"COM12");
    program.Command(IDC_START_STOP);
    EXPECT_EQ(settings.inputPort, 5);
    EXPECT_EQ(appState.running, 1);
}

// The port is stored before the baud rate is checked, so a refused START still changes
// settings.inputPort. The command is sent, which works only because this refusal shows no message
// box.
TEST_F(StartStop, WithoutABaudRateNothingStartsButThePortIsKept) {
    program.Select(IDC_BAUD_RATE, -1);
    TypeInputPort(u"COM5");
    program.Command(IDC_START_STOP);
    EXPECT_EQ(settings.inputPort, 5);
    EXPECT_EQ(appState.running, 0);
    EXPECT_EQ(program.Text(IDC_START_STOP), u"START");
}

TEST_F(StartStop, WithoutOutputsNothingStarts) {
    // Removes the COM3 output that SetUp added, leaving every other condition for a START
    // fulfilled.
    SendMessageW(program.Control(IDC_OUTPUT_LIST), LB_SETCURSEL, 0, 0);
    program.Command(IDC_DELETE);
    TypeInputPort(u"COM5");
    program.Command(IDC_START_STOP);
    EXPECT_EQ(appState.running, 0);
    // The refusal comes before a relay thread exists, so there is no handle left to wait for or
    // close.
    EXPECT_EQ(appState.relayThread, nullptr);
}

TEST_F(StartStop, AFailedStartupLeavesTheDialogIdle) {
    // The fixture activates only COM5, so the text is a valid port name but opening the device
    // fails. The failure therefore appears during the relay's start-up and not while the text is
    // checked.
    TypeInputPort(u"COM7");
    program.PostCommand(IDC_START_STOP);
    EXPECT_TRUE(DismissMessageBox(u"Forkline"));
    EXPECT_TRUE(product_test::DebugOutputContains("Unable to open input port"));
    // Dismissing the box only lets the dialog thread go on. The button becoming enabled again
    // shows that the failed start has been wound up.
    ASSERT_TRUE(Eventually([&] { return program.Enabled(IDC_START_STOP); }));
    EXPECT_EQ(appState.running, 0);
    EXPECT_EQ(program.Text(IDC_START_STOP), u"START");
    ExpectPortControlsEnabled(program, true);
    EXPECT_EQ(appState.keepAwakeTimer, 0u);
}

// Here the run ends from the relay's side, without a STOP. The dialog still has to release the
// thread handle, stop the timer and unlock its controls as after an ordinary stop.
TEST_F(StartStop, AReadFailureBringsTheDialogBackToIdle) {
    TypeInputPort(u"COM5");
    program.Command(IDC_START_STOP);
    ASSERT_EQ(appState.running, 1);
    // Takes the device away under the running relay, so its read fails.
    input.Deactivate();
    EXPECT_TRUE(DismissMessageBox(u"Forkline"));
    EXPECT_TRUE(product_test::DebugOutputContains("Error reading data from the input port"));
    // The Exit button is the last control the return to Idle enables.
    ASSERT_TRUE(Eventually([&] {
        return program.Text(IDC_START_STOP) == u"START SPLITTER" && program.Enabled(IDCANCEL);
    }));
    ExpectPortControlsEnabled(program, true);
    EXPECT_EQ(appState.keepAwakeTimer, 0u);
    EXPECT_EQ(appState.relayThread, nullptr);
}

// STOP waits for the relay, while the relay waits for its message box to be closed. The test holds
// both in that state and checks that dismissing the box lets the two finish.
TEST_F(StartStop, StopDuringTheRelaysFailureMessageDoesNotHang) {
    TypeInputPort(u"COM5");
    program.Command(IDC_START_STOP);
    ASSERT_EQ(appState.running, 1);
    input.Deactivate();
    // The relay thread now shows its message and waits; STOP comes meanwhile.
    ASSERT_TRUE(Eventually([] { return program_test::FindWindowTitled(u"Forkline") != nullptr; }));
    // Posted, since the handler may wait for the relay, which cannot end before this thread
    // dismisses the box below.
    program.PostCommand(IDC_START_STOP);
    // The STOP must be taken while the message is up: dismissed first, the run would end by
    // itself and the late command would start a new run instead.
    ASSERT_TRUE(Eventually([] { return appState.running == 0; }));
    EXPECT_TRUE(DismissMessageBox(u"Forkline"));
    ASSERT_TRUE(Eventually([&] {
        return program.Text(IDC_START_STOP) == u"START SPLITTER" && program.Enabled(IDCANCEL);
    }));
    EXPECT_EQ(appState.running, 0);
    // Whichever side ended the run, the virtual output must be gone.
    EXPECT_FALSE(product_test::DeviceExists(TEXT("COM3:")));
}

// START when the relay's thread or events cannot be made: a message, then Idle again.
struct LaunchFailure {
    const char* name;
    // Makes a later creation of the resource fail; the test passes 1.
    void (*arm)(DWORD);
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of as raw bytes.
void PrintTo(const LaunchFailure& value, std::ostream* out) {
    *out << value.name;
}

// Takes the prepared dialog from StartStop and adds the parameter, so each case starts with a
// complete, startable configuration.
class StartWithoutResources : public StartStop,
                              public testing::WithParamInterface<LaunchFailure> {};

TEST_P(StartWithoutResources, ShowsAMessageAndReturnsToIdle) {
    TypeInputPort(u"COM5");
    // Armed only now, after SetUp has already created the program's own thread; armed earlier, the
    // failure could hit that one instead of the relay's.
    GetParam().arm(1);
    program.PostCommand(IDC_START_STOP);
    EXPECT_TRUE(DismissMessageBox(u"Forkline"));
    EXPECT_TRUE(product_test::DebugOutputContains("Unable to start the splitter"));
    ASSERT_TRUE(Eventually([&] { return program.Enabled(IDC_START_STOP); }));
    EXPECT_EQ(appState.running, 0);
    ExpectPortControlsEnabled(program, true);
    // The next START works.
    program.Command(IDC_START_STOP);
    EXPECT_EQ(appState.running, 1);
}

INSTANTIATE_TEST_SUITE_P(Resources, StartWithoutResources,
                         testing::Values(LaunchFailure{"Thread", HostFailThreadCreation},
                                         LaunchFailure{"FirstEvent", HostFailEventCreation}),
                         [](const testing::TestParamInfo<LaunchFailure>& info) {
                             // The name becomes the last part of the test's name, as in
                             // ".../Thread", so it has to be unique and may hold only letters and
                             // digits.
                             return std::string(info.param.name);
                         });

// Exit is disabled during a run, but WM_CLOSE can still arrive. The program must then take down
// the relay and its COM3 device before it ends with its usual result, 1.
TEST_F(StartStop, CloseWhileRunningStopsTheRelayFirst) {
    TypeInputPort(u"COM5");
    program.Command(IDC_START_STOP);
    ASSERT_EQ(appState.running, 1);
    PostMessageW(program.Dialog(), WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 1);
    EXPECT_EQ(appState.running, 0);
    EXPECT_FALSE(product_test::DeviceExists(TEXT("COM3:")));
}

// OK hides the dialog and does not end the program. The tray messages are sent straight to the
// dialog, with the icon's id in wParam and the mouse message in lParam, so each result can be
// checked at once.
TEST(MainDialog, OkHidesAndATapOnTheIconShowsAgain) {
    Program program;
    program.Start();
    program.Command(IDOK);
    EXPECT_FALSE(IsWindowVisible(program.Dialog()));
    EXPECT_EQ(appState.dialogHidden, 1u);
    // Releasing the stylus and other identifiers do nothing.
    SendMessageW(program.Dialog(), TrayCallbackMessage, TrayIconId, WM_LBUTTONUP);
    // The right message with the wrong id; together with the line above, this shows that both
    // parts have to match.
    SendMessageW(program.Dialog(), TrayCallbackMessage, TrayIconId + 1, WM_LBUTTONDOWN);
    EXPECT_FALSE(IsWindowVisible(program.Dialog()));
    SendMessageW(program.Dialog(), TrayCallbackMessage, TrayIconId, WM_LBUTTONDOWN);
    EXPECT_TRUE(IsWindowVisible(program.Dialog()));
    EXPECT_EQ(appState.dialogHidden, 0u);
}

TEST(MainDialog, ASecondCopyBringsTheHiddenDialogBackAndEnds) {
    Program program;
    program.Start();
    program.Command(IDOK);
    // Without this check, a dialog that was never hidden would let the last expectation pass for
    // no reason.
    ASSERT_FALSE(IsWindowVisible(program.Dialog()));
    // A second copy returns 0, unlike the 1 of a normal exit, so the two ways out can be told
    // apart.
    EXPECT_EQ(Program::RunAnotherCopy(), 0);
    EXPECT_TRUE(product_test::DebugOutputContains("Forkline is already running...\n"));
    // The first copy's dialog belongs to another thread and may appear after the second copy has
    // returned, hence the poll.
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(program.Dialog()) != FALSE; }));
}

TEST(MainDialog, ExitEndsWithOneAndSavesTheSettings) {
    Program program;
    program.Start();
    program.PostCommand(IDCANCEL);
    EXPECT_EQ(program.AwaitExit(), 1);
    std::ifstream file(std::string(getenv("FORKLINE_ROOT")) + "/Settings.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // With nothing chosen, port and baud index are both -1, stored as FF FF FF FF each, followed
    // by a zero field. The length 12 is given explicitly because the text would otherwise end at
    // its first zero byte.
    EXPECT_EQ(bytes, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\0\0\0\0", 12));
}

// The layout follows the screen: Delete sits below Add in portrait, beside it in landscape.
struct LayoutCase {
    // Width by height in pixels. A square screen, 240x240, counts as portrait for the main dialog.
    const char* screen;
    bool portrait;
};

void PrintTo(const LayoutCase& value, std::ostream* out) {
    *out << value.screen;
}

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, FollowsTheScreenAtStart) {
    // Set before Start, because the dialog's layout is settled by the time it opens.
    setenv("FORKLINE_SCREEN", GetParam().screen, 1);
    Program program;
    program.Start();
    RECT add{};
    RECT remove{};
    GetWindowRect(program.Control(IDC_ADD), &add);
    GetWindowRect(program.Control(IDC_DELETE), &remove);
    // Equal left edges mean that Delete is below Add; different ones mean that it is beside it.
    EXPECT_EQ(remove.left == add.left, GetParam().portrait);
    // Both layouts carry every control.
    for (int id : {IDC_INPUT_PORT, IDC_BAUD_RATE, IDC_ABOUT, IDC_CANDIDATE_PORT, IDC_OUTPUT_LIST,
                   IDC_ADD, IDC_DELETE, IDC_START_STOP, IDCANCEL, IDOK}) {
        EXPECT_NE(program.Control(id), nullptr) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, Layout,
                         testing::Values(LayoutCase{"240x320", true}, LayoutCase{"320x240", false},
                                         LayoutCase{"240x240", true}),
                         [](const testing::TestParamInfo<LayoutCase>& info) {
                             // Two cases are portrait, so the index keeps the names distinct:
                             // Portrait0, Landscape1, Portrait2.
                             return std::string(info.param.portrait ? "Portrait" : "Landscape") +
                                    std::to_string(info.index);
                         });

POINT Centre(const RECT& rect) {
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Taps at screen coordinates, which GetWindowRect delivers, so the input reaches the control as a
// user's would and moves the focus. Command skips that path and would not do for focus tests.
void TapControl(const Program& program, int id) {
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(program.Control(id), &rect));
    POINT centre = Centre(rect);
    HostInjectTap(centre.x, centre.y);
}

// Unlike the test that sends the callback message itself, this one taps the icon's place on the
// screen, so the icon's registration and its link to the dialog are covered too.
TEST(TrayIcon, ATapOnTheIconBringsTheHiddenDialogBack) {
    Program program;
    program.Start();
    program.Command(IDOK);
    ASSERT_FALSE(IsWindowVisible(program.Dialog()));
    RECT icon{};
    ASSERT_TRUE(HostGetTrayIconRect(program.Dialog(), TrayIconId, &icon));
    POINT centre = Centre(icon);
    HostInjectTap(centre.x, centre.y);
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(program.Dialog()) != FALSE; }));
    EXPECT_EQ(GetForegroundWindow(), program.Dialog());
}

TEST(TrayIcon, CloseRemovesTheIcon) {
    Program program;
    program.Start();
    // Kept in a local because a successful AwaitExit clears the Program's handle, and the icon is
    // looked up by this window afterwards.
    HWND dialog = program.Dialog();
    RECT icon{};
    ASSERT_TRUE(HostGetTrayIconRect(dialog, TrayIconId, &icon));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.AwaitExit(), 1);
    EXPECT_FALSE(HostGetTrayIconRect(dialog, TrayIconId, &icon));
}

TEST(MainDialog, TheInputPanelFollowsTheFocusOfThePortBox) {
    Program program;
    program.Start();
    // The port box is the first control and takes the focus when the dialog opens.
    TapControl(program, IDC_OUTPUT_LIST);
    EXPECT_TRUE(Eventually([] { return HostInputPanelUp() == FALSE; }));
    TapControl(program, IDC_INPUT_PORT);
    EXPECT_TRUE(Eventually([] { return HostInputPanelUp() != FALSE; }));
    TapControl(program, IDC_OUTPUT_LIST);
    EXPECT_TRUE(Eventually([] { return HostInputPanelUp() == FALSE; }));
}

TEST_F(StartStop, TheKeepAwakeTimerResetsTheIdleTimerWhileRunning) {
    TypeInputPort(u"COM5");
    program.Command(IDC_START_STOP);
    ASSERT_EQ(appState.running, 1);
    // Read after START, so only resets during the run count towards the increase.
    const DWORD before = HostSystemIdleTimerResetCount();
    // The timer's period is 20 s; the patience covers two, for a loaded machine.
    EXPECT_TRUE(Eventually([&] { return HostSystemIdleTimerResetCount() > before; },
                           std::chrono::seconds(40)));
}

// The About box's text window, by the orientation of the screen.
struct AboutCase {
    const char* screen;
    // The last two members hold width and height, not edges: {25, 50, 200, 200} spans 25 to 225
    // across and 50 to 250 down.
    RECT expected; // position on the screen, and size
};

void PrintTo(const AboutCase& value, std::ostream* out) {
    *out << value.screen;
}

class AboutBox : public testing::TestWithParam<AboutCase> {};

TEST_P(AboutBox, PlacesItsTextWindowForTheOrientation) {
    setenv("FORKLINE_SCREEN", GetParam().screen, 1);
    Program program;
    program.Start();
    // Posted, so this thread stays free to look for the box while it is open.
    program.PostCommand(IDC_ABOUT);
    HWND about = nullptr;
    ASSERT_TRUE(Eventually([&] {
        about = program_test::FindWindowTitled(u"About Forkline");
        return about != nullptr && IsWindowVisible(about);
    }));
    // A window of its own (WS_VISIBLE without WS_CHILD), placed in screen pixels.
    HWND text = program_test::FindWindowContaining(u"free software");
    ASSERT_NE(text, nullptr);
    RECT place{};
    GetWindowRect(text, &place);
    const RECT& expected = GetParam().expected;
    EXPECT_EQ(place.left, expected.left);
    EXPECT_EQ(place.top, expected.top);
    // GetWindowRect gives edges, so the size has to be worked out before it is compared with the
    // expected width and height.
    EXPECT_EQ(place.right - place.left, expected.right);
    EXPECT_EQ(place.bottom - place.top, expected.bottom);
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Eventually([&] { return !IsWindow(about); }));
}

// The square screen shares the landscape placement here, although the main dialog treats it as
// portrait.
INSTANTIATE_TEST_SUITE_P(Screens, AboutBox,
                         testing::Values(AboutCase{"240x320", {25, 50, 200, 200}},
                                         AboutCase{"320x240", {10, 10, 200, 210}},
                                         AboutCase{"240x240", {10, 10, 200, 210}}),
                         [](const testing::TestParamInfo<AboutCase>& info) {
                             return std::string(info.index == 0 ? "Portrait" : "Other") +
                                    std::to_string(info.index);
                         });

// Needs no running program: the resources are looked up in the test executable itself, the module
// that GetModuleHandleW(nullptr) stands for.
TEST(Resources, CarryTheThreeDialogsAndBothIcons) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (int id : {IDD_ABOUT, IDD_MAIN_PORTRAIT, IDD_MAIN_LANDSCAPE}) {
        EXPECT_NE(FindResourceW(instance, MAKEINTRESOURCE(id), RT_DIALOG), nullptr) << id;
    }
    struct IconCase {
        int id;
        int size;
    };
    for (IconCase icon : {IconCase{IDI_PROGRAM, 32}, IconCase{IDI_TRAY, 16}}) {
        SCOPED_TRACE(icon.id);
        HICON handle = LoadIconW(instance, MAKEINTRESOURCE(icon.id));
        ASSERT_NE(handle, nullptr);
        int width = 0;
        int height = 0;
        // Room for 4096 pixels, more than the larger icon's 32 * 32 = 1024.
        std::vector<uint32_t> pixels(64 * 64);
        // The result is the number of pixels: 1024 for the program icon and 16 * 16 = 256 for the
        // tray icon.
        EXPECT_EQ(HostGetIconPixels(handle, &width, &height, pixels.data(),
                                    static_cast<DWORD>(pixels.size())),
                  static_cast<DWORD>(icon.size * icon.size));
        EXPECT_EQ(width, icon.size);
        EXPECT_EQ(height, icon.size);
        // Opaque everywhere: a 24-bit image with an empty mask.
        EXPECT_EQ(pixels[0] >> 24, 0xFFu);
    }
}

} // namespace
