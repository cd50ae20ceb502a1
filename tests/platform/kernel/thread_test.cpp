/*
 * Checks thread creation, thread exit codes and the signalled state of a thread handle. A test
 * hands its thread a Gate; the thread blocks on the gate's event until the test sets it, which
 * gives the test a window in which the thread is known to be alive. After that the test waits on
 * the thread handle and reads the exit code or the id the thread stored.
 */
#include <windows.h>

#include <host/kernel.h>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// The event is manual-reset, so once set it stays open even for a thread that arrives later. The
// gate must outlive its thread, so tests wait for the thread's end before leaving scope.
struct Gate {
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenThreadId{0};
    ~Gate() { CloseHandle(release); }
};

DWORD WINAPI ReturnAfterRelease(LPVOID parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    gate->seenThreadId = GetCurrentThreadId();
    WaitForSingleObject(gate->release, INFINITE);
    return 42;
}

// Ends the thread from several frames below its routine: a start at 5 recurses through 4, 3, 2 and
// 1 to 0, where ExitThread gives code 77 without any frame returning.
[[noreturn]] void ExitFromDeepInside(int depth) {
    if (depth == 0) {
        ExitThread(77);
    }
    ExitFromDeepInside(depth - 1);
}

DWORD WINAPI ExitThroughExitThread(LPVOID parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    WaitForSingleObject(gate->release, INFINITE);
    ExitFromDeepInside(5);
}

struct ExitCase {
    const char* name;
    LPTHREAD_START_ROUTINE routine;
    DWORD exitCode;
};

// GoogleTest finds this by argument lookup and prints the case name instead of raw bytes.
void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

class ThreadEnd : public testing::TestWithParam<ExitCase> {};

TEST_P(ThreadEnd, HandleBecomesSignalledWithTheExitCode) {
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 0, GetParam().routine, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // A thread handle stays signalled: every later wait is satisfied too.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, GetParam().exitCode);
    EXPECT_TRUE(CloseHandle(thread));
}

INSTANTIATE_TEST_SUITE_P(Table, ThreadEnd,
                         testing::Values(ExitCase{"Return", ReturnAfterRelease, 42},
                                         ExitCase{"ExitThread", ExitThroughExitThread, 77}),
                         [](const testing::TestParamInfo<ExitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(CreateThread, ReportsTheIdTheThreadSeesAsItsOwn) {
    Gate gate;
    SetEvent(gate.release);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnAfterRelease, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(gate.seenThreadId.load(), id);
    EXPECT_NE(GetCurrentThreadId(), id);
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
    EXPECT_NE(GetCurrentProcessId(), 0u);
    CloseHandle(thread);
}

TEST(CreateThread, RefusesWhatItCannotDo) {
    Gate gate;
    // A marker value, so the check below proves that the failing call itself set the error.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateThread(nullptr, 0, ReturnAfterRelease, &gate, CREATE_SUSPENDED, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(CreateThread, InjectedFailureStartsNothing) {
    Gate gate;
    HostFailThreadCreation(1);
    SetLastError(0xdeadbeef);
    EXPECT_EQ(CreateThread(nullptr, 0, ReturnAfterRelease, &gate, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    // Still zero, so the routine never ran.
    EXPECT_EQ(gate.seenThreadId.load(), 0u);
}

TEST(GetExitCodeThread, RefusesBadArguments) {
    DWORD code = 0;
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A live handle of the wrong kind must be refused just like a null one.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(GetExitCodeThread(event, &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(event);
}

} // namespace
