// A program that ends with device files open: every open file gets IOCTL_PSL_NOTIFY, then
// Close, then every device Deinit, whether WinMain returns or the program calls exit().
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <host/process.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drivers/test_drivers.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

using testing::ElementsAre;

namespace {

// What is left of a finished child. When it could not be started or had to be killed after the
// time limit, exitCode stays -1 and calls stays empty.
struct ChildRun {
    int exitCode = -1;
    std::vector<std::string> calls; // the recorder's lines, reads left out
};

// Runs the child in a device root of its own and waits (bounded) for it to end.
ChildRun RunChild(const std::string& mode, const std::string& ports = "") {
    // Each run gets fresh folders, so the log read below holds the calls of this child only. Both
    // objects must live until the child has ended and its log has been read.
    testing_support::TempFolder root("forkline-child-root");
    testing_support::TempFolder runtime("forkline-child-runtime");
    // Owns the characters that the environment array points into. Nothing may be added to this
    // vector once the pointers are taken, since growing it could move the strings.
    std::vector<std::string> settings = {
        "FORKLINE_ROOT=" + root.Path(), "FORKLINE_RUNTIME=" + runtime.Path(),
        "FORKLINE_PORTS=" + ports, "FORKLINE_DISPLAY=headless", "FORKLINE_CHILD_MODE=" + mode};
    std::vector<char*> environment;
    for (std::string& setting : settings) {
        environment.push_back(setting.data());
    }
    // Copies the inherited variables except those starting with FORKLINE_. Otherwise a setting
    // such as FORKLINE_ROOT could appear twice, and the child might work in the root of this test
    // process.
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
        if (std::string(*inherited).rfind("FORKLINE_", 0) != 0) {
            environment.push_back(*inherited);
        }
    }
    // posix_spawn finds the end of the array by this null pointer.
    environment.push_back(nullptr);
    char program[] = FORKLINE_EXIT_CHILD;
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    ChildRun run;
    // posix_spawn returns the error number itself, so anything but 0 means that there is no child
    // to wait for.
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environment.data()) != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs. The child's pid or -1 ends the
    // polling, and a child that hangs is given up after 30 seconds.
    if (!testing_support::Eventually([&] { return waitpid(child, &status, WNOHANG) != 0; },
                                     std::chrono::seconds(30))) {
        // After the kill, a blocking waitpid collects the child, so that it does not stay behind
        // as a zombie.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the child did not end";
        return run;
    }
    // A normal end gives the child's own code, such as 7 or 3. A death by signal gives 128 plus
    // the signal number as a shell does, so signal 11 becomes 139 and is not mistaken for one of
    // the child's codes.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The child registers its recorder under number 3, in its own root. Reads are dropped because
    // whether and when the reader thread gets to call the driver depends on timing.
    for (const std::string& line : testing_support::ReadRecorderLog(root.Path(), 3)) {
        if (line.rfind("COM_Read", 0) != 0) {
            run.calls.push_back(line);
        }
    }
    return run;
}

// The calls that the child's start leaves in the log: one activation and two opens. 0xC0000000 is
// GENERIC_READ (0x80000000) combined with GENERIC_WRITE (0x40000000).
const char* const OpenTwice[] = {"COM_Init key=Drivers\\rec3",
                                 "COM_Open access=0xC0000000 share=0x0",
                                 "COM_Open access=0xC0000000 share=0x0"};

// Gives the last calls of a run, or all of them when there are fewer. With 9 calls and lines = 5
// the copy starts at index 4; with 3 calls it starts at 0, which keeps the unsigned subtraction
// from wrapping.
std::vector<std::string> Ending(const ChildRun& run, size_t lines) {
    size_t start = run.calls.size() > lines ? run.calls.size() - lines : 0;
    return {run.calls.begin() + static_cast<std::ptrdiff_t>(start), run.calls.end()};
}

} // namespace

// The list has to match exactly: both open files are notified before the first one is closed, and
// Deinit comes once, after the last Close. The exit code 7 shows that the cleanup does not change
// the result of WinMain.
TEST(ProcessEnd, ReturningFromWinMainNotifiesThenClosesThenDeinits) {
    ChildRun run = RunChild("return");
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_THAT(run.calls, ElementsAre(OpenTwice[0], OpenTwice[1], OpenTwice[2],
                                       "COM_IOControl code=0x10303FF in=0 out=0",
                                       "COM_IOControl code=0x10303FF in=0 out=0", "COM_Close",
                                       "COM_Close", "COM_Deinit"));
}

// exit() does not come back to WinMain, so the cleanup cannot depend on WinMain returning. The
// expected calls are the same as above, and the code 3 is passed on.
TEST(ProcessEnd, ExitFromWinMainNotifiesThenClosesThenDeinits) {
    ChildRun run = RunChild("exit");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_THAT(run.calls, ElementsAre(OpenTwice[0], OpenTwice[1], OpenTwice[2],
                                       "COM_IOControl code=0x10303FF in=0 out=0",
                                       "COM_IOControl code=0x10303FF in=0 out=0", "COM_Close",
                                       "COM_Close", "COM_Deinit"));
}

// All timeouts of the child's port are zero, so a read there has no time limit. If the end waited
// for that read, the child would run into the limit in RunChild. Only the last five calls are
// compared, because the calls before the end are not the point here.
TEST(ProcessEnd, AThreadBlockedInAReadDoesNotHoldTheEndUp) {
    ChildRun run = RunChild("reader");
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_THAT(Ending(run, 5), ElementsAre("COM_IOControl code=0x10303FF in=0 out=0",
                                            "COM_IOControl code=0x10303FF in=0 out=0", "COM_Close",
                                            "COM_Close", "COM_Deinit"));
}

// Runs in this process and not in a child, because the handles have to be used after the shutdown.
TEST(ProcessEnd, CallsArrivingAfterTheEndFailCleanly) {
    testing_support::WriteRecorderKey(u"Drivers\\rec3", 3);
    // The second key is valid but not activated before the shutdown, so the refusal further down
    // comes from the shutdown and not from a missing key.
    testing_support::WriteRecorderKey(u"Drivers\\rec4", 4);
    HANDLE device = ActivateDeviceEx(u"Drivers\\rec3", nullptr, 0, nullptr);
    ASSERT_NE(device, nullptr);
    HANDLE file =
        CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // From here on the devices of this process are gone for good, so no later test in the same
    // process can count on them.
    HostShutdownDevice();
    // Counted after the shutdown, so its own notify, Close and Deinit calls are included and only
    // later calls could raise the number.
    const size_t linesAtTheEnd = testing_support::ReadRecorderLog(3).size();

    char buffer[4] = {};
    DWORD count = 0;
    DCB dcb{};
    // The marker is set again before each failing call, so that an error left by the call before
    // cannot pass for the expected one.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReadFile(file, buffer, sizeof(buffer), &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetCommState(file, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The driver's side is closed already, yet the caller still owns the handle and can give it
    // back without an error.
    EXPECT_TRUE(CloseHandle(file));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(DeactivateDevice(device));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0xdeadbeef);
    // Activation reports "not ready", whereas calls with old handles report an invalid handle and
    // opening by name reports a missing file.
    EXPECT_EQ(ActivateDeviceEx(u"Drivers\\rec4", nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateFileW(u"COM3:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // None of it reached a driver.
    EXPECT_EQ(testing_support::ReadRecorderLog(3).size(), linesAtTheEnd);
    EXPECT_TRUE(testing_support::ReadRecorderLog(4).empty());
}

// Opening a built-in port needs no activation by the child itself, so it succeeds only if the boot
// made the port. The child returns 7 when COM1: opens and 6 when it does not; the run with no
// ports shows that the 7 comes from the port setting.
TEST(ProcessEnd, BootActivatesTheBuiltInPorts) {
    if (!std::filesystem::exists(std::string(FORKLINE_DRIVER_DIRECTORY) + "/nmeasim.so")) {
        GTEST_SKIP() << "no simulator driver built";
    }
    EXPECT_EQ(RunChild("builtin", "COM1=sim").exitCode, 7);
    EXPECT_EQ(RunChild("builtin", "").exitCode, 6);
}
