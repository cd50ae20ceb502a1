// Windows of another process of the same user: found by EnumWindows, read by
// GetWindowTextW, reached by PostMessageW; and what a killed process leaves behind.
#include <windows.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <host/automation.h>

#include <gtest/gtest.h>

#include "child_process.h"

using namespace automation_tests;

namespace {

constexpr UINT TrayCallback = 3025;
// The helper ends normally, with exit code 0, when it receives this message.
constexpr UINT QuitMessage = WM_APP + 1;

// FORKLINE_RUNTIME must be set in the environment of the tests, because a std::string cannot be
// made from the null that getenv returns otherwise. The child inherits the same folder.
std::string RuntimeFolder() {
    return getenv("FORKLINE_RUNTIME");
}

std::string SocketOf(pid_t process) {
    return RuntimeFolder() + "/ctl-" + std::to_string(process) + ".sock";
}

// The helper window process, up and showing its window.
class WindowChild {
public:
    explicit WindowChild(const std::string& title = "Forkline V1.30")
        : process_({AUTOMATION_WINDOW_CHILD, title}) {
        std::string line;
        // Reading the "ready" line is also the synchronization: once it has arrived the window
        // exists and no test needs to sleep. The handle follows the six characters of "ready " in
        // hexadecimal. Without that line window_ stays null, which the tests assert against.
        if (process_.ReadLine(line) && line.rfind("ready ", 0) == 0) {
            window_ = reinterpret_cast<HWND>(
                static_cast<uintptr_t>(std::stoull(line.substr(6), nullptr, 16)));
        }
    }
    HWND Window() const { return window_; }
    ChildProcess& Process() { return process_; }

private:
    ChildProcess process_;
    HWND window_ = nullptr;
};

struct Search {
    const char16_t* text;
    HWND found = nullptr;
};

// As the program's single-instance search does it: a 260-character buffer, 259 as the limit,
// a case-sensitive substring test.
BOOL CALLBACK MatchTitle(HWND window, LPARAM parameter) {
    // The pointer stays valid because EnumWindows calls back before it returns to FindByTitle,
    // where the Search lives.
    auto* search = reinterpret_cast<Search*>(parameter);
    WCHAR title[260] = {};
    GetWindowTextW(window, title, 259);
    if (std::u16string_view(title).find(search->text) != std::u16string_view::npos) {
        search->found = window;
        // Stops the enumeration, so the first match is the one reported.
        return FALSE;
    }
    return TRUE;
}

HWND FindByTitle(const char16_t* text) {
    Search search{text};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A socket file whose listener is gone, as a killed process leaves it.
void LeaveDeadSocket(const std::string& path) {
    int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // bind alone creates the socket file, and closing the descriptor does not remove it. As nobody
    // listens, a later connection attempt is refused.
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(descriptor);
}

// A process id that is surely not running: a child that has already ended.
pid_t EndedProcessId() {
    ChildProcess ended({"/bin/true"});
    // Waiting also reaps the child, so no zombie keeps the id in use. Pid still returns the number
    // afterwards.
    ended.Wait();
    return ended.Pid();
}

} // namespace

TEST(CrossProcess, ASecondProcessFindsTheFirstByTitleAndHandsOver) {
    WindowChild first;
    ASSERT_NE(first.Window(), nullptr);
    HWND found = FindByTitle(u"Forkline");
    ASSERT_EQ(found, first.Window());
    WCHAR title[260] = {};
    // The length without the terminator: "Forkline" is 8 characters, the space 1 and "V1.30" 5.
    EXPECT_EQ(GetWindowTextW(found, title, 259), 14);
    EXPECT_EQ(std::u16string(title), u"Forkline V1.30");
    ASSERT_TRUE(PostMessageW(found, TrayCallback, 5000, 513));
    std::string line;
    ASSERT_TRUE(first.Process().ReadLine(line));
    EXPECT_EQ(line, "got 3025 5000 513");
}

TEST(CrossProcess, GetWindowTextWCutsARemoteTitleToTheLimit) {
    WindowChild first;
    ASSERT_NE(first.Window(), nullptr);
    WCHAR title[8];
    // Of the 8 characters one is needed for the terminator, which leaves 7 of the title.
    EXPECT_EQ(GetWindowTextW(first.Window(), title, 8), 7);
    EXPECT_EQ(std::u16string(title), u"Forklin");
}

TEST(CrossProcess, NegativeAndLargeParametersArriveUnchanged) {
    WindowChild first;
    ASSERT_NE(first.Window(), nullptr);
    ASSERT_TRUE(
        PostMessageW(first.Window(), WM_APP + 5, static_cast<WPARAM>(-1), static_cast<LPARAM>(-2)));
    std::string line;
    ASSERT_TRUE(first.Process().ReadLine(line));
    // WPARAM is unsigned and LPARAM signed, so -1 comes back as 2^64 - 1 while -2 keeps its sign.
    EXPECT_EQ(line, "got " + std::to_string(WM_APP + 5) + " 18446744073709551615 -2");
}

TEST(CrossProcess, MessagesThatCarryPointersDoNotCrossProcesses) {
    WindowChild first;
    ASSERT_NE(first.Window(), nullptr);
    // The marker shows that the refusal sets some error; the test does not fix which one.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(first.Window(), WM_SETTEXT, 0, 0));
    EXPECT_NE(GetLastError(), 0xdeadbeefu);
}

TEST(CrossProcess, PostingToAWindowOfNoLiveProcessFails) {
    // Builds a window handle with the process id above the lowest ten bits and window number 1
    // below: process 1234 gives 1234 * 1024 + 1 = 1263617. The id belongs to a process that has
    // ended, so nobody can receive the message.
    auto unknown = reinterpret_cast<HWND>(static_cast<uintptr_t>(EndedProcessId()) << 10 | 1);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(unknown, TrayCallback, 5000, 513));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(CrossProcess, AProcessThatEndsNormallyRemovesItsSocket) {
    WindowChild first;
    ASSERT_NE(first.Window(), nullptr);
    pid_t process = first.Process().Pid();
    EXPECT_TRUE(std::filesystem::exists(SocketOf(process)));
    ASSERT_TRUE(PostMessageW(first.Window(), QuitMessage, 0, 0));
    // PostMessageW only queues the message, so the end must be awaited before the socket file is
    // looked for.
    EXPECT_EQ(first.Process().Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(SocketOf(process)));
}

TEST(CrossProcess, AKilledProcessLeavesNothingThatStopsTheNextStart) {
    pid_t killed = 0;
    {
        WindowChild first;
        ASSERT_NE(first.Window(), nullptr);
        // Copied out because the WindowChild is gone after this block, while its process id is
        // still needed for the socket's name.
        killed = first.Process().Pid();
        first.Process().Kill();
    }
    ASSERT_TRUE(std::filesystem::exists(SocketOf(killed))) << "SIGKILL leaves the socket";
    auto start = std::chrono::steady_clock::now();
    // The search itself meets the dead socket. It must find nothing, not hang on it, and clear the
    // file away, as the next checks show.
    EXPECT_EQ(FindByTitle(u"Forkline"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(std::filesystem::exists(SocketOf(killed))) << "the stale socket is removed";

    WindowChild next;
    ASSERT_NE(next.Window(), nullptr);
    EXPECT_EQ(FindByTitle(u"Forkline"), next.Window());
}

TEST(CrossProcess, StaleSocketsOfEndedProcessesAreIgnoredAndRemoved) {
    std::string stale = SocketOf(EndedProcessId());
    LeaveDeadSocket(stale);
    WindowChild first("Other Program");
    ASSERT_NE(first.Window(), nullptr);
    EXPECT_EQ(FindByTitle(u"Other"), first.Window());
    // Either the start of the helper or the search may have removed the file; the test only
    // requires that it is gone by now.
    EXPECT_FALSE(std::filesystem::exists(stale));
}

TEST(CrossProcess, TheSocketIsPrivateToTheUser) {
    WindowChild first;
    ASSERT_NE(first.Window(), nullptr);
    auto permissions = std::filesystem::status(SocketOf(first.Process().Pid())).permissions();
    using std::filesystem::perms;
    EXPECT_EQ(permissions & (perms::group_all | perms::others_all), perms::none);
}

TEST(CrossProcess, TitlesWithQuotesAndBackslashesArriveIntact) {
    // Quotes and backslashes need escaping in the command output, and "|" separates list items
    // there, so a title holding all three shows that none of them is taken for syntax.
    WindowChild first("Say \"hi\" \\ to | all");
    ASSERT_NE(first.Window(), nullptr);
    WCHAR title[260] = {};
    GetWindowTextW(first.Window(), title, 259);
    EXPECT_EQ(std::u16string(title), u"Say \"hi\" \\ to | all");
}

TEST(CrossProcess, AStoppedProcessSlowsTheSearchOnlyByAShortTimeout) {
    WindowChild stopped("Stopped Program");
    ASSERT_NE(stopped.Window(), nullptr);
    // A stopped process is alive and keeps its socket open but answers nothing, so the search can
    // only go on by giving up on it after a time.
    ASSERT_EQ(kill(stopped.Process().Pid(), SIGSTOP), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FindByTitle(u"Stopped"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(std::filesystem::exists(SocketOf(stopped.Process().Pid())))
        << "a live process keeps its socket";
    // Once the process continues it is found again, so the timeout must not have caused it to be
    // dropped for good.
    kill(stopped.Process().Pid(), SIGCONT);
    EXPECT_EQ(FindByTitle(u"Stopped"), stopped.Window());
}
