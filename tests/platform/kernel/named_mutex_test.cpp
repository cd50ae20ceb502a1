/*
 * Checks mutexes within one process and named ones across processes. Holder runs a helper program
 * that opens the shared name, prints its last-error code and keeps the handle until its standard
 * input ends, so closing a pipe controls its lifetime. OpenResult has to come before a check that
 * depends on the helper, because reading its answer proves that it has opened the name. The later
 * tests use threads for ownership, recursion and handing a mutex to a blocked waiter.
 */
#include <windows.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <host/kernel.h>

#include <gtest/gtest.h>

#include "wait_helpers.h"

// Handed to posix_spawn so that the helper runs with this process's environment.
extern char** environ;

namespace {

using kernel_test::Eventually;

// The same name twice, narrow for the helper's command line and wide for CreateMutexW. They must
// stay identical, and plain ASCII because the helper widens the text byte by byte.
constexpr const char* Name = "{5f1c0f4e-2b7a-4d0e-9c55-kernel-test}";
const WCHAR* const WideName = TEXT("{5f1c0f4e-2b7a-4d0e-9c55-kernel-test}");

// Another process of the same user that opens the mutex and holds it until told to go.
class Holder {
public:
    Holder() {
        // toChild becomes the helper's standard input and fromChild its standard output.
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        // The helper must not keep a copy of the write end of its own input. If it did, closing
        // ours would not end that input and Release would wait forever.
        posix_spawn_file_actions_addclose(&actions, toChild[1]);
        posix_spawn_file_actions_addclose(&actions, fromChild[0]);
        char* argv[] = {const_cast<char*>(MUTEX_HOLDER_PATH), const_cast<char*>(Name), nullptr};
        if (posix_spawn(&pid_, MUTEX_HOLDER_PATH, &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // With our copy of the output's write end closed, a read in OpenResult meets end of file
        // if the helper exits without an answer.
        close(toChild[0]);
        close(fromChild[1]);
        input_ = toChild[1];
        output_ = fdopen(fromChild[0], "r");
    }

    ~Holder() {
        Release();
        if (output_ != nullptr) {
            fclose(output_);
        }
    }

    // The last-error code the holder's CreateMutexW left (blocks until it has opened it).
    DWORD OpenResult() {
        // 0xdeadbeef means that no answer came; it matches none of the codes the tests expect.
        unsigned code = 0xdeadbeef;
        if (output_ == nullptr || fscanf(output_, "%u", &code) != 1) {
            return 0xdeadbeef;
        }
        return code;
    }

    // Ends the holder normally: it closes its handle and exits.
    void Release() {
        if (input_ >= 0) {
            // End of input lets the helper leave its read loop, so this must come before Reap
            // waits for it. After Reap the process is gone and no longer holds the name. The reset
            // to -1 makes a second call, such as the destructor's, do nothing.
            close(input_);
            input_ = -1;
        }
        Reap();
    }

    // SIGKILL gives the helper no chance to close its handle. The input pipe stays open until the
    // destructor calls Release.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
        }
        Reap();
    }

private:
    void Reap() {
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            // Once reaped, the process id may be given to another process, so it must not be
            // signalled or waited for again.
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    FILE* output_ = nullptr;
};

// CreateMutexW succeeds even when the name exists and tells the difference through the last error.
// With the marker set first, a new name has to write ERROR_SUCCESS explicitly.
HANDLE OpenMutex(DWORD& error) {
    SetLastError(0xdeadbeef);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, WideName);
    error = GetLastError();
    return mutex;
}

TEST(NamedMutex, AnotherProcessSeesTheNameTakenWhileAHandleIsOpen) {
    DWORD error = 0;
    HANDLE mutex = OpenMutex(error);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    {
        // The helper is gone at the end of this block, so the handle closed next is the last one
        // on the name.
        Holder other;
        EXPECT_EQ(other.OpenResult(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    EXPECT_TRUE(CloseHandle(mutex));
    Holder after;
    EXPECT_EQ(after.OpenResult(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(NamedMutex, ThisProcessSeesTheNameTakenByAnother) {
    Holder other;
    ASSERT_EQ(other.OpenResult(), static_cast<DWORD>(ERROR_SUCCESS));
    DWORD error = 0;
    HANDLE mutex = OpenMutex(error);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(mutex);
    other.Release();
    mutex = OpenMutex(error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(mutex);
}

TEST(NamedMutex, AKilledHolderReleasesTheName) {
    Holder other;
    ASSERT_EQ(other.OpenResult(), static_cast<DWORD>(ERROR_SUCCESS));
    other.Kill();
    // The killed holder's lock file stays behind; it must not block the next opener.
    DWORD error = 0;
    HANDLE mutex = OpenMutex(error);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(mutex);
}

TEST(NamedMutex, SecondOpenInTheSameProcessSaysItExists) {
    DWORD error = 0;
    HANDLE first = OpenMutex(error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE second = OpenMutex(error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // Each open gives a handle of its own, and the name becomes free once both are closed.
    EXPECT_NE(first, second);
    CloseHandle(first);
    CloseHandle(second);
    HANDLE third = OpenMutex(error);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(third);
}

TEST(NamedMutex, NamesWithPathCharactersStayInsideTheRuntimeFolder) {
    SetLastError(0xdeadbeef);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, TEXT("../../escape/\\name"));
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(mutex);
}

// Probes from a new thread, because a wait by the owner would succeed by recursion. A successful
// probe releases the mutex again, so it leaves no owner behind.
bool OtherThreadCanTake(HANDLE mutex) {
    std::atomic<DWORD> result{0};
    std::thread other([&] {
        result = WaitForSingleObject(mutex, 0);
        if (result == WAIT_OBJECT_0) {
            ReleaseMutex(mutex);
        }
    });
    other.join();
    return result == WAIT_OBJECT_0;
}

TEST(Mutex, OwnershipIsRecursiveAndOnlyTheOwnerReleases) {
    // Created as owned, which counts as one entry. The wait below makes it two, so the mutex is
    // free for others after the second release and not after the first.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0); // owner enters again
    EXPECT_FALSE(OtherThreadCanTake(mutex));
    std::thread stranger([&] {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ReleaseMutex(mutex));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    });
    stranger.join();
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(OtherThreadCanTake(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(OtherThreadCanTake(mutex));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(mutex);
}

TEST(Mutex, ReleaseRefusesHandlesThatAreNotMutexes) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (HANDLE handle : {static_cast<HANDLE>(nullptr), event}) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(ReleaseMutex(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    CloseHandle(event);
}

TEST(Mutex, ReleaseHandsTheMutexToABlockedWaiter) {
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    HANDLE taken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE giveBack = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    std::atomic<DWORD> result{0xdeadbeef};
    std::thread waiter([&] {
        result = WaitForSingleObject(mutex, INFINITE);
        SetEvent(taken);
        // Keeps the mutex owned while the main thread checks that it cannot take it.
        WaitForSingleObject(giveBack, INFINITE);
        ReleaseMutex(mutex);
    });
    // Releasing before the waiter blocks would let it take a free mutex, and the handover would go
    // untested.
    ASSERT_TRUE(Eventually([&] { return HostCountWaiters(mutex) == 1; }));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WaitForSingleObject(taken, 10000), WAIT_OBJECT_0);
    // The waiter stores its result before it sets the event, so the value is ready here.
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT); // the waiter owns it now
    SetEvent(giveBack);
    waiter.join();
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(giveBack);
    CloseHandle(taken);
    CloseHandle(mutex);
}

} // namespace
