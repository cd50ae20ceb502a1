// No exception crosses the platform's C API: an entry point whose allocation fails returns its
// failure result with ERROR_NOT_ENOUGH_MEMORY, whichever of its allocations fails, and the
// platform works on afterwards.
#include <windows.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <host/automation.h>

#include "support/drivers/test_drivers.h"
#include "support/failing_new.h"

namespace {

using testing_support::AllocationFailed;
using testing_support::FailNthAllocation;

// Set as the last error before each run. An entry point that fails without setting an error then
// reports 0xdeadbeef, which the check for ERROR_NOT_ENOUGH_MEMORY rejects.
constexpr DWORD Marker = 0xdeadbeef;
// More than any of these calls makes.
constexpr unsigned MostAllocations = 5000;

// One call of an entry point: `call` returns ERROR_SUCCESS when it succeeded, else the error it
// reported; `undo` takes back what a successful call made.
struct EntryPointCase {
    const char* name;
    std::function<DWORD()> call;
    // The default suits calls that leave nothing behind, and also RegSetValueExW, whose value has
    // to stay for the RegQueryValueExW case further down the list.
    std::function<void()> undo = [] {};
};

// The argument is evaluated first, so the entry point has already returned when GetLastError is
// read here. Nothing may come between the two that could change the last error.
DWORD Outcome(bool succeeded) {
    return succeeded ? ERROR_SUCCESS : GetLastError();
}

// Runs the call with its first, second, third... allocation failing, until a run makes no
// allocation that fails; that run must succeed.
void FailEachAllocationOf(const EntryPointCase& entry) {
    SCOPED_TRACE(entry.name);
    // A call that makes three allocations runs four times: allocations 1, 2 and 3 fail in turn,
    // and in the fourth run nothing is left to fail, which ends the loop.
    for (unsigned nth = 1; nth <= MostAllocations; ++nth) {
        SetLastError(Marker);
        FailNthAllocation(nth);
        // A placeholder: either the call overwrites it or the handler below leaves the function.
        DWORD outcome = ERROR_GEN_FAILURE;
        try {
            outcome = entry.call();
        } catch (...) {
            // Failing is switched off before the message is built, because streaming it allocates
            // too. FAIL then returns from this function, so the remaining allocations of this
            // entry are not tried.
            FailNthAllocation(0);
            FAIL() << "an exception crossed the call when allocation " << nth << " failed";
        }
        // Asked before failing is switched off, so that the answer belongs to this run.
        const bool failed = AllocationFailed();
        FailNthAllocation(0);
        // A call may succeed although an allocation failed, if it can do without that memory. Its
        // result is taken back here as well, so that every run starts from the same state.
        if (outcome == ERROR_SUCCESS) {
            entry.undo();
        }
        if (!failed) {
            EXPECT_EQ(outcome, static_cast<DWORD>(ERROR_SUCCESS));
            return;
        }
        // Success despite a failed allocation is accepted, but a failure has to carry exactly this
        // error.
        if (outcome != ERROR_SUCCESS) {
            ASSERT_EQ(outcome, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY))
                << "allocation " << nth << " failed";
        }
    }
    // Reached only when each of the 5000 runs still had an allocation to fail, so no run without a
    // failure was ever seen.
    ADD_FAILURE() << "still allocating after " << MostAllocations << " allocations";
}

DWORD WINAPI ReturnAtOnce(LPVOID) {
    return 0;
}

// Closes the dialog while it is still being initialized, so the modal call returns without user
// input. The case compares the result with 7, which neither 0 nor -1 can be mistaken for.
INT_PTR CALLBACK EndAtOnce(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        EndDialog(dialog, 7);
        return TRUE;
    }
    return FALSE;
}

// A popup dialog without controls or font, as a resource would hold it.
struct EmptyDialog {
    DLGTEMPLATE header{WS_POPUP, 0, 0, 0, 0, 100, 50};
    // A dialog template is read on from the header's address, so these three words must follow it
    // directly and in this order. Zero means no menu, the default dialog class and an empty title.
    WORD menu = 0;
    WORD windowClass = 0;
    WORD title = 0;
};

// Holds what the cases borrow: an active device, an open file on it, a registry key and a window.
// All are made before any allocation is set to fail, so a failing run concerns only the entry
// point under test.
class AllocationFailureTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::WriteRecorderKey(u"Drivers\\rec3", 3);
        // Only the key is written for the fourth recorder. Activating it is left to the
        // ActivateDeviceEx case, which so does not meet the device already active as COM3:.
        testing_support::WriteRecorderKey(u"Drivers\\rec4", 4);
        device_ = ActivateDeviceEx(u"Drivers\\rec3", nullptr, 0, nullptr);
        ASSERT_NE(device_, nullptr);
        file_ = CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\AllocationFailure", 0, nullptr, 0,
                                  0, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        window_ =
            CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }

    // Undoes SetUp in reverse: the key is closed before it is deleted, and the file before its
    // device is deactivated. Deleting the key also removes the value that the RegSetValueExW case
    // leaves in it.
    void TearDown() override {
        DestroyWindow(window_);
        RegCloseKey(key_);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\AllocationFailure");
        CloseHandle(file_);
        DeactivateDevice(device_);
    }

    HANDLE device_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HKEY key_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(AllocationFailureTest, EveryEntryPointFailsWithNotEnoughMemoryAndTheNextCallWorks) {
    // The lambdas capture these by reference: a call stores its result here and the undo of the
    // same case reads it, so an undo may run only after its own call succeeded.
    HANDLE handle = nullptr;
    HKEY created = nullptr;
    HMODULE module = nullptr;
    FILE* stream = nullptr;
    // Long enough that a string object cannot be expected to keep it in its inline buffer, so that
    // storing the title needs memory.
    const std::u16string longText(200, u'x');
    const std::vector<EntryPointCase> cases = {
        {"CreateEventW",
         [&] { return Outcome((handle = CreateEventW(nullptr, FALSE, FALSE, nullptr))); },
         [&] { CloseHandle(handle); }},
        {"CreateMutexW",
         [&] { return Outcome((handle = CreateMutexW(nullptr, FALSE, u"AllocationFailure"))); },
         [&] { CloseHandle(handle); }},
        {"CreateThread",
         [&] {
             return Outcome((handle = CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr)));
         },
         [&] {
             // Waits for the thread to end first, so that no thread of one run is still alive in
             // the next.
             WaitForSingleObject(handle, INFINITE);
             CloseHandle(handle);
         }},
        {"RegCreateKeyExW",
         [&] {
             // The registry functions return their error code directly, so these cases do not go
             // through Outcome and the last error.
             return static_cast<DWORD>(
                 RegCreateKeyExW(key_, u"Child", 0, nullptr, 0, 0, nullptr, &created, nullptr));
         },
         [&] {
             RegCloseKey(created);
             RegDeleteKeyW(key_, u"Child");
         }},
        {"RegSetValueExW",
         [&] {
             // The size is in bytes and includes the terminator: (4 + 1) characters of 2 bytes
             // make 10.
             return static_cast<DWORD>(RegSetValueExW(key_, u"Value", 0, REG_SZ,
                                                      reinterpret_cast<const BYTE*>(u"text"), 10));
         }},
        {"ActivateDeviceEx",
         [&] {
             return Outcome((handle = ActivateDeviceEx(u"Drivers\\rec4", nullptr, 0, nullptr)));
         },
         [&] { DeactivateDevice(handle); }},
        {"CreateFileW",
         [&] {
             handle = CreateFileW(u"COM3:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
             // CreateFileW reports failure as INVALID_HANDLE_VALUE, which is not null and would
             // pass for success if the handle itself were tested.
             return Outcome(handle != INVALID_HANDLE_VALUE);
         },
         [&] { CloseHandle(handle); }},
        {"SetCommMask", [&] { return Outcome(SetCommMask(file_, EV_RXCHAR)); }},
        {"WriteFile",
         [&] {
             DWORD written = 0;
             return Outcome(WriteFile(file_, "$GPGGA", 6, &written, nullptr));
         }},
        {"CreateWindowExW",
         [&] {
             return Outcome((handle = CreateWindowExW(0, u"BUTTON", u"START", WS_CHILD, 0, 0, 10,
                                                      10, window_, nullptr, nullptr, nullptr)));
         },
         [&] { DestroyWindow(static_cast<HWND>(handle)); }},
        {"SetWindowTextW", [&] { return Outcome(SetWindowTextW(window_, longText.c_str())); }},
        {"SetTimer", [&] { return Outcome(SetTimer(window_, 7, 60000, nullptr) != 0); },
         [&] { KillTimer(window_, 7); }},
        {"DialogBoxIndirectParamW",
         [&] {
             const EmptyDialog dialog;
             return Outcome(
                 DialogBoxIndirectParamW(nullptr, &dialog.header, nullptr, EndAtOnce, 0) == 7);
         }},
        {"LoadLibraryW", [&] { return Outcome((module = LoadLibraryW(u"\\recorder.dll"))); },
         [&] { FreeLibrary(module); }},
        {"RegQueryValueExW",
         [&] {
             BYTE data[16] = {};
             DWORD size = sizeof data;
             return static_cast<DWORD>(
                 RegQueryValueExW(key_, u"Value", nullptr, nullptr, data, &size));
         }},
        {"Shell_NotifyIcon",
         [&] {
             NOTIFYICONDATA icon{sizeof(NOTIFYICONDATA), window_, 9, NIF_TIP, 0, nullptr, {}};
             return Outcome(Shell_NotifyIcon(NIM_ADD, &icon));
         },
         [&] {
             // Window and id 9 together identify the icon, so both must match those given to
             // NIM_ADD.
             NOTIFYICONDATA icon{sizeof(NOTIFYICONDATA), window_, 9, 0, 0, nullptr, {}};
             Shell_NotifyIcon(NIM_DELETE, &icon);
         }},
        {"HostRunAutomationCommand",
         [&] {
             char output[4096] = {};
             return Outcome(HostRunAutomationCommand("windows", output, sizeof output) != 0);
         }},
        {"_wfopen", [&] { return Outcome((stream = _wfopen(u"\\allocation.txt", u"w"))); },
         [&] {
             fclose(stream);
             DeleteFileW(u"\\allocation.txt");
         }},
    };
    // A fatal failure returns only from FailEachAllocationOf, so the cases after it still run.
    for (const EntryPointCase& entry : cases) {
        FailEachAllocationOf(entry);
    }
}

// The guard of a call lets the one exception through that ends a thread: ExitThread from a
// callback the call makes.
DWORD WINAPI ExitInsideACallback(LPVOID) {
    // The return below is reached only if the thread survives the callback, so exit code 1 instead
    // of 42 shows that the exit was swallowed.
    EnumWindows([](HWND, LPARAM) -> BOOL { ExitThread(42); }, 0);
    return 1;
}

// The fixture matters here: its window_ has no parent, which gives EnumWindows a top-level window
// to call the callback for.
TEST_F(AllocationFailureTest, ExitThreadInsideACallbackStillEndsTheThread) {
    HANDLE thread = CreateThread(nullptr, 0, ExitInsideACallback, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
    EXPECT_EQ(exitCode, 42u);
    CloseHandle(thread);
}

} // namespace
