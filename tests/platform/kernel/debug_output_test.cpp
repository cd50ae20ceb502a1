/*
 * Checks where text given to OutputDebugStringW ends up, and what DebugBreak does with and without
 * a handler. The lines are read back from a ring that the whole process shares, so each test that
 * reads it empties it first with HostClearDebugOutput. Standard error is judged from outside:
 * RunDebugWriter starts a helper with its own environment and collects through a pipe what it
 * writes there. The break tests share the one installed handler, which has to be taken out again
 * before the trap itself can be seen.
 */
#include <windows.h>

#include <host/kernel.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/eventually.h"

extern char** environ;

namespace {

// Calls twice: without a buffer to learn the length, then with one byte more than that for the
// terminating null, which the last resize cuts off again. No other thread may write in between,
// since the second call reports the full length even when the text did not fit.
std::string ReadDebugOutput(DWORD lines) {
    std::string text(HostReadDebugOutput(lines, nullptr, 0) + 1, '\0');
    text.resize(HostReadDebugOutput(lines, text.data(), static_cast<DWORD>(text.size())));
    return text;
}

TEST(OutputDebugStringW, WritesOneLinePerCallToTheRing) {
    HostClearDebugOutput();
    OutputDebugStringW(TEXT("RelayThreadMain started\n"));
    OutputDebugStringW(TEXT("no line feed"));
    OutputDebugStringW(TEXT("Fallo ActivateDeviceEx \u00f1\n"));
    // A null pointer adds no line, so the four calls leave three lines.
    OutputDebugStringW(nullptr);
    EXPECT_EQ(ReadDebugOutput(10),
              "RelayThreadMain started\nno line feed\nFallo ActivateDeviceEx \xc3\xb1\n");
    // A limit below the number of lines held gives the newest ones.
    EXPECT_EQ(ReadDebugOutput(1), "Fallo ActivateDeviceEx \xc3\xb1\n");
}

// The port list writes each entry's name and then its line feed alone: that gave an empty
// line after every entry. A line feed after a line that was left open only ends it; one
// after a whole line, or another thread's open line, is an empty line as written.
TEST(OutputDebugStringW, ALoneLineFeedEndsTheLineItsThreadLeftOpen) {
    HostClearDebugOutput();
    OutputDebugStringW(TEXT("COM1: NMEA simulator"));
    // Joined at once, so this line feed surely comes before the next one. It gives the empty line
    // in the expected text, while the main thread's own line feed only closes the COM1 line.
    std::thread([] { OutputDebugStringW(TEXT("\n")); }).join();
    OutputDebugStringW(TEXT("\n"));
    OutputDebugStringW(TEXT("whole\n"));
    OutputDebugStringW(TEXT("\n"));
    EXPECT_EQ(ReadDebugOutput(10), "COM1: NMEA simulator\n\nwhole\n\n");
}

struct WriterRun {
    // Stays false when the pipe or the spawn failed, or when the child had to be killed.
    bool ended = false;
    std::string standardError;
};

// Runs the debug writer with FORKLINE_DEBUG as given (null: unset) and returns what it wrote
// to standard error.
WriterRun RunDebugWriter(const char* debugSetting) {
    std::vector<std::string> settings;
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
        // The prefix includes the equals sign, so a variable whose name merely starts with
        // FORKLINE_DEBUG is still passed on.
        if (std::string(*inherited).rfind("FORKLINE_DEBUG=", 0) != 0) {
            settings.emplace_back(*inherited);
        }
    }
    if (debugSetting != nullptr) {
        settings.push_back(std::string("FORKLINE_DEBUG=") + debugSetting);
    }
    // Holds pointers into the strings of settings, which must not change from here until the
    // spawn. The list ends with a null pointer, as posix_spawn requires.
    std::vector<char*> environment;
    for (std::string& setting : settings) {
        environment.push_back(setting.data());
    }
    environment.push_back(nullptr);
    int errors[2];
    WriterRun run;
    if (pipe(errors) != 0) {
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, errors[0]);
    char program[] = DEBUG_WRITER_PATH;
    char* arguments[] = {program, nullptr};
    pid_t child = -1;
    const int spawned =
        posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or the read loop below would never see the end
    // of the output.
    close(errors[1]);
    if (spawned == 0) {
        int status = 0;
        // A successful poll also reaps the child, so only the timeout branch may wait for it
        // again. The pipe is read after the child has ended, so its output has to fit in the
        // pipe's buffer.
        run.ended = testing_support::Eventually(
            [&] { return waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(30));
        if (!run.ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(errors[0], buffer, sizeof buffer)) > 0) {
            run.standardError.append(buffer, static_cast<size_t>(count));
        }
    }
    close(errors[0]);
    return run;
}

// Standard error was full of debug chatter ("Add", "Start\\Stop", "MessageBox: ..."): it
// holds the debug lines only when FORKLINE_DEBUG asks for them.
TEST(OutputDebugStringW, GoesToStandardErrorOnlyWhenTheDebugSettingIsSet) {
    const std::string lines =
        "RelayThreadMain started\nCOM1: NMEA simulator\nFallo ActivateDeviceEx \xc3\xb1\n";
    struct Case {
        const char* setting;
        bool echoed;
    };
    // An empty value and "0" count as off, just like an unset variable.
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting == nullptr ? "unset" : c.setting);
        const WriterRun run = RunDebugWriter(c.setting);
        ASSERT_TRUE(run.ended);
        EXPECT_EQ(run.standardError, c.echoed ? lines : "");
    }
}

TEST(OutputDebugStringW, RingKeepsTheLastThousandLines) {
    HostClearDebugOutput();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1005; ++i) {
        std::u16string line = u"line ";
        for (char c : std::to_string(i)) {
            line += static_cast<char16_t>(c);
        }
        OutputDebugStringW(line.c_str());
    }
    testing::internal::GetCapturedStderr();
    std::string all = ReadDebugOutput(5000);
    EXPECT_EQ(all.rfind("line 5\n", 0), 0u);
    EXPECT_EQ(ReadDebugOutput(2), "line 1003\nline 1004\n");
}

TEST(HostReadDebugOutput, TruncatesToTheBufferAndReportsTheFullLength) {
    HostClearDebugOutput();
    testing::internal::CaptureStderr();
    OutputDebugStringW(TEXT("abcdef\n"));
    testing::internal::GetCapturedStderr();
    // Filled with x so that the null after "abc" can only come from the call. Four bytes hold
    // three characters and the null, while the result is still 7, the length of "abcdef" and its
    // line feed.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(HostReadDebugOutput(10, small, sizeof(small)), 7u);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(HostReadDebugOutput(10, nullptr, 0), 7u);
    HostClearDebugOutput();
    EXPECT_EQ(HostReadDebugOutput(10, small, sizeof(small)), 0u);
    EXPECT_STREQ(small, "");
}

// At namespace scope, so the handler can count without capturing anything.
int breaks = 0;

TEST(DebugBreak, HandlerIsCalledInsteadOfTheTrap) {
    HOST_DEBUG_BREAK_HANDLER previous = HostSetDebugBreakHandler([] { ++breaks; });
    EXPECT_EQ(previous, nullptr);
    DebugBreak();
    DebugBreak();
    EXPECT_EQ(breaks, 2);
    // Puts the trap back, which the death test below relies on if it runs in the same process.
    HostSetDebugBreakHandler(nullptr);
}

// The statement runs in a child process, so SIGTRAP ends that one and not the test run. The empty
// pattern accepts whatever it printed.
TEST(DebugBreakDeathTest, WithoutAHandlerItTraps) {
    EXPECT_EXIT(DebugBreak(), testing::KilledBySignal(SIGTRAP), "");
}

} // namespace
