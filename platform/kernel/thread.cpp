// Threads: detached host threads behind waitable thread objects that outlive them.
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/entry_guard.h"
#include "kernel/injected_failure.h"
#include "kernel/waitable.h"

namespace platform::kernel {
namespace {

// The dispatcher lock guards both fields. Once finished_ is true nothing clears it and Acquire
// takes nothing, so a single Finish satisfies every waiter in the list and every wait that comes
// later.
class Thread final : public Waitable {
public:
    bool IsSignalledFor(DWORD) const override { return finished_; }
    void Acquire(DWORD) override {}

    // The caller must not hold the dispatcher lock already: SignalScope takes it, and std::mutex
    // is not recursive.
    void Finish(DWORD exitCode) {
        SignalScope scope;
        exitCode_ = exitCode;
        finished_ = true;
        WakeWaiters(scope.Wakes());
    }

    // STILL_ACTIVE is an ordinary DWORD, so a thread that ends with that very value looks as if it
    // were running; a wait on the handle tells the two apart.
    DWORD ExitCode() {
        std::lock_guard guard(DispatcherLock());
        return finished_ ? exitCode_ : STILL_ACTIVE;
    }

private:
    bool finished_ = false;
    DWORD exitCode_ = 0;
};

// Starts at 1 because 0 in currentThreadId means that the thread has no id yet.
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;
// Tells ExitThread whether RunThread is further up the stack to catch a ThreadExit.
thread_local bool startedByCreateThread = false;

InjectedFailure& ThreadCreationFailure() {
    static InjectedFailure failure;
    return failure;
}

// Holds its own reference, so the object lasts until Finish even if the handle is closed while the
// thread runs. The id is set before `start` is called, so GetCurrentThreadId inside it agrees with
// what CreateThread reported.
void RunThread(std::shared_ptr<Thread> thread, DWORD threadId, LPTHREAD_START_ROUTINE start,
               LPVOID parameter) {
    currentThreadId = threadId;
    startedByCreateThread = true;
    DWORD exitCode = 0;
    try {
        exitCode = start(parameter);
    } catch (const ThreadExit& exit) {
        exitCode = exit.exitCode;
    }
    thread->Finish(exitCode);
}

} // namespace
} // namespace platform::kernel

using platform::kernel::Thread;

WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize,
                                      LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                                      DWORD creationFlags, LPDWORD threadId) try {
    if (startAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // There is no ResumeThread, so a suspended thread could never run.
    if ((creationFlags & CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Asked after the argument checks, so a call refused for its arguments never reaches
    // ShouldFail.
    if (platform::kernel::ThreadCreationFailure().ShouldFail()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    // The handle comes before the thread: if it cannot be made, no thread is left running without
    // one.
    HANDLE handle = platform::kernel::InsertHandle(thread);
    if (handle == nullptr) {
        return nullptr;
    }
    DWORD id = platform::kernel::nextThreadId.fetch_add(1);
    try {
        std::thread(platform::kernel::RunThread, thread, id, startAddress, parameter).detach();
    } catch (const std::system_error&) {
        // Nothing would ever call Finish on this object, so a wait on its handle could not end.
        platform::kernel::RemoveHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The new thread may already be running, or finished, before the caller's variable is written.
    if (threadId != nullptr) {
        *threadId = id;
    }
    return handle;
} catch (...) {
    return platform::kernel::FailedCall<HANDLE>(nullptr);
}

WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) try {
    std::shared_ptr<Thread> object = platform::kernel::ReferenceHandleAs<Thread>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

// Has no catch (...) like its neighbours, since that would swallow the ThreadExit on its way to
// RunThread.
WINBASEAPI void WINAPI ExitThread(DWORD exitCode) {
    if (platform::kernel::startedByCreateThread) {
        throw platform::kernel::ThreadExit{exitCode};
    }
    // A thread the platform did not start has no thread object to signal.
    pthread_exit(nullptr);
}

// A thread that CreateThread did not start draws its id from the same counter on its first call
// and keeps it.
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void) try {
    if (platform::kernel::currentThreadId == 0) {
        platform::kernel::currentThreadId = platform::kernel::nextThreadId.fetch_add(1);
    }
    return platform::kernel::currentThreadId;
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI DWORD WINAPI GetCurrentProcessId(void) try {
    return static_cast<DWORD>(getpid());
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}

WINBASEAPI void WINAPI HostFailThreadCreation(DWORD nth) try {
    platform::kernel::ThreadCreationFailure().Arm(nth);
} catch (...) {
    platform::kernel::FailedCall();
}
