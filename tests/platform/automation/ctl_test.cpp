// forkline-ctl against this test process's automation socket (and a helper process).
#include <windows.h>

#include <unistd.h>

#include <gtest/gtest.h>

#include "automation_fixture.h"
#include "child_process.h"

using namespace automation_tests;
using user_tests::DialogRecord;
using user_tests::DialogThread;

namespace {

// Takes the arguments by value because it puts the program's path in front of them; the caller's
// list stays as it was.
Finished Ctl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), FORKLINE_CTL);
    return RunToEnd(arguments);
}

// Names this process explicitly, so the command does not depend on how many other processes are
// running. The option has to come before the command word.
std::vector<std::string> PidArguments(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--pid", std::to_string(getpid())});
    return arguments;
}

class ForklineCtl : public testing::Test {
protected:
    void SetUp() override {
        DialogRecord::Instance().Reset();
        // As the lists are filled on WM_INITDIALOG, this must come before the test opens its
        // dialog.
        FillListsOnInit();
    }
};

} // namespace

TEST_F(ForklineCtl, TalksToTheOnlyLiveProcess) {
    DialogThread dialog(TestDialog(u"Forkline V1.30"));
    // Passes no --pid: with a single live process, forkline-ctl has to find it by itself.
    Finished windows = Ctl({"windows"});
    EXPECT_EQ(windows.exitCode, 0);
    EXPECT_NE(windows.output.find("title=\"Forkline V1.30\""), std::string::npos) << windows.output;
    EXPECT_NE(windows.output.find("pid=" + std::to_string(getpid())), std::string::npos);
}

TEST_F(ForklineCtl, PassesArgumentsWithSpacesAndQuotesWhole) {
    DialogThread dialog(TestDialog());
    // Each call is a separate run of forkline-ctl, yet the focus set here still holds for the next
    // one, because it belongs to the dialog's process.
    EXPECT_EQ(Ctl(PidArguments({"tap-control", "30"})).exitCode, 0);
    // One argument with spaces, quotes and a backslash. It has to be quoted and escaped again for
    // the command line, or the edit would receive it changed.
    EXPECT_EQ(Ctl(PidArguments({"type", "a \"b\" \\c"})).exitCode, 0);
    WCHAR text[64] = {};
    GetWindowTextW(dialog.Item(EditId), text, 64);
    EXPECT_EQ(std::u16string(text), u"a \"b\" \\c");
    // The last argument selects the window by title and also contains a space, so both it and the
    // item must arrive as single arguments.
    EXPECT_EQ(Ctl(PidArguments({"choose", "20", "Item 3", "Test Dialog"})).exitCode, 0);
    EXPECT_EQ(SendMessageW(dialog.Item(ComboId), CB_GETCURSEL, 0, 0), 3);
}

TEST_F(ForklineCtl, ExitsWithOneAfterAnErrorLine) {
    DialogThread dialog(TestDialog());
    Finished failed = Ctl({"controls", "no such window"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.output, "error: no such window\n");
    // No command at all, and below a --pid that is not a number, fail with the same exit code as
    // an error from the server.
    EXPECT_EQ(Ctl({}).exitCode, 1);
    EXPECT_EQ(Ctl({"--pid", "x", "windows"}).exitCode, 1);
}

TEST_F(ForklineCtl, DebugLinesThatLookLikeErrorsAreNoFailure) {
    DialogThread dialog(TestDialog());
    OutputDebugStringW(u"before");
    OutputDebugStringW(u"error: a line the program wrote");
    // Asks for exactly the two lines just written, so the one that looks like an error comes
    // second in the answer.
    Finished debug = Ctl(PidArguments({"debug", "2"}));
    EXPECT_EQ(debug.exitCode, 0) << debug.output;
    EXPECT_NE(debug.output.find("error: a line the program wrote"), std::string::npos);
}

// The server stopped reading past its limit and closed, and forkline-ctl said "no answer".
TEST_F(ForklineCtl, AnOverLongCommandIsToldThatItIsTooLong) {
    DialogThread dialog(TestDialog());
    Finished typed = Ctl(PidArguments({"type", std::string(100000, 'a')}));
    EXPECT_EQ(typed.exitCode, 1);
    // The full text is compared, so a partial answer or a generic failure to connect does not
    // pass.
    EXPECT_EQ(typed.output, "error: the command line is too long (at most 65536 bytes)\n");
    // With the command word and any quoting, 60000 characters still stay below the limit of 65536
    // bytes.
    EXPECT_EQ(Ctl(PidArguments({"type", std::string(60000, 'a')})).exitCode, 0);
}

// A regular expression read the answer's fields and overflowed the stack (exit 139) on an
// edit field of 20000 characters.
TEST_F(ForklineCtl, StatusReadsControlTextOfAnyLength) {
    DialogThread dialog(TestDialog());
    const std::u16string text(200000, u'x');
    // Set directly on the control because "type" could not deliver it: 200000 characters exceed
    // the limit for a command line.
    SetWindowTextW(dialog.Item(EditId), text.c_str());
    // The same long text is read in both output forms, which are expected to end with different
    // exit codes: 0 for plain status and 3 with --json.
    for (const auto& [arguments, exitCode] :
         {std::pair<std::vector<std::string>, int>{{"status"}, 0}, {{"status", "--json"}, 3}}) {
        Finished status = Ctl(PidArguments(arguments));
        EXPECT_EQ(status.exitCode, exitCode) << status.output.substr(0, 200);
        EXPECT_NE(status.output.find("process"), std::string::npos) << status.output;
    }
}

TEST(ForklineCtlWithoutProcesses, SaysSoWhenNoProcessRuns) {
    Finished none = Ctl({"windows"});
    EXPECT_EQ(none.exitCode, 1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // and the rest of the message may vary.
    EXPECT_EQ(none.output.rfind("error: no Forkline process", 0), 0u) << none.output;
}

TEST_F(ForklineCtl, AsksForAPidWhenSeveralProcessesRun) {
    DialogThread dialog(TestDialog());
    ChildProcess other({AUTOMATION_WINDOW_CHILD, "Other"});
    std::string ready;
    // Waits for the child's first line of output before going on. Without this, forkline-ctl could
    // run before the second process is up and find only one.
    ASSERT_TRUE(other.ReadLine(ready));
    Finished several = Ctl({"windows"});
    EXPECT_EQ(several.exitCode, 1);
    EXPECT_NE(several.output.find("--pid"), std::string::npos) << several.output;
    Finished chosen = Ctl({"--pid", std::to_string(other.Pid()), "windows"});
    EXPECT_EQ(chosen.exitCode, 0);
    // The title belongs to the child's window alone, which proves that --pid reached the other
    // process and not this one.
    EXPECT_NE(chosen.output.find("title=\"Other\""), std::string::npos) << chosen.output;
}
