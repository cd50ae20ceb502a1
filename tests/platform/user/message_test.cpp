// Messages: sent across threads, posted, fetched with GetMessageW and PeekMessageW, and
// timers dispatched by the owning thread's loop.
#include <windows.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "dialog_fixture.h"

using namespace user_tests;

namespace {

// Exercises message delivery in two settings: between the test thread and a window owned by
// another thread, and within the test thread's own queue. Sent messages return after the procedure
// has run, so their effects are checked at once, while posted ones are awaited through
// DialogRecord. The queue and timer tests pump the test thread's own queue, so each has to leave
// it clean for the next.
constexpr UINT Probe = WM_APP + 1;

TemplateBuilder SmallDialog() {
    TemplateBuilder dialog(WS_POPUP | WS_CAPTION, 0, 0, 100, 60, u"Messages");
    dialog.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP, 5, 5, 40, 14, 10, u"Go");
    return dialog;
}

TEST(SendMessageW, RunsTheProcedureInTheWindowsThreadAndReturnsItsResult) {
    DialogRecord::Instance().Reset();
    DialogRecord::Instance().handler = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message == Probe) {
            // TRUE only marks Probe as handled; 4242 reaches the sender through DWL_MSGRESULT.
            SetWindowLongW(dialog, DWL_MSGRESULT, 4242);
            return TRUE;
        }
        return message == WM_INITDIALOG;
    };
    DialogThread dialog(SmallDialog());
    std::thread::id dialogThread;
    for (const Recorded& entry : DialogRecord::Instance().All()) {
        if (entry.message == WM_INITDIALOG) {
            dialogThread = entry.thread;
        }
    }
    EXPECT_EQ(SendMessageW(dialog.Dialog(), Probe, 1, 2), 4242);
    // A default id stands for no thread, so if Probe was not recorded the comparison with the
    // dialog's thread fails. No waiting is needed, as SendMessageW returned only after the
    // procedure had run.
    std::thread::id probeThread;
    for (const Recorded& entry : DialogRecord::Instance().All()) {
        if (entry.message == Probe) {
            probeThread = entry.thread;
        }
    }
    EXPECT_EQ(probeThread, dialogThread);
    EXPECT_NE(probeThread, std::this_thread::get_id());
}

TEST(SendMessageW, ToAControlOfAnotherThreadChangesItThere) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(SmallDialog());
    // For a window of the same process this sends WM_SETTEXT, which runs in the dialog's thread
    // and is finished on return, so the text can be read back at once.
    EXPECT_TRUE(SetWindowTextW(dialog.Item(10), u"Stop"));
    WCHAR text[16];
    GetWindowTextW(dialog.Item(10), text, 16);
    EXPECT_EQ(std::u16string(text), u"Stop");
}

TEST(SendMessageW, ReturnsWhenTheOwnerThreadEndsWithoutAnswering) {
    // One promise hands the window out of the owner thread, the other keeps that thread alive
    // until the test lets it end.
    std::promise<HWND> created;
    std::promise<void> release;
    std::thread owner([&] {
        created.set_value(CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr,
                                          nullptr, nullptr));
        release.get_future().wait(); // never looks at its messages
    });
    HWND window = created.get_future().get();
    // The send may be pending when the owner ends or may start after the window has gone; it must
    // return 0 in both cases and not hang.
    std::future<LRESULT> answer = std::async(
        std::launch::async, [window] { return SendMessageW(window, WM_GETTEXTLENGTH, 0, 0); });
    release.set_value();
    owner.join();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), 0);
    EXPECT_FALSE(IsWindow(window)) << "a thread's windows end with it";
}

TEST(PostMessageW, ArrivesAtTheDialogProcedure) {
    DialogRecord::Instance().Reset();
    DialogThread dialog(SmallDialog());
    EXPECT_TRUE(PostMessageW(dialog.Dialog(), Probe, 5000, 513));
    // PostMessageW returns before the message is handled, so the record has to be polled. The
    // parameters are compared too, to show that both arrive unchanged.
    EXPECT_TRUE(DialogRecord::Instance().WaitFor([](const std::vector<Recorded>& all) {
        return std::any_of(all.begin(), all.end(), [](const Recorded& entry) {
            return entry.message == Probe && entry.wParam == 5000 && entry.lParam == 513;
        });
    }));
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x7FFFFC01), Probe, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(PostMessageW, RefusesMessagesWhoseParametersArePointers) {
    // A pointer posted by another process would point nowhere by the time it is handled.
    HWND window = CreateWindowExW(0, u"COMBOBOX", u"", CBS_DROPDOWNLIST, 0, 0, 50, 80, nullptr,
                                  nullptr, nullptr, nullptr);
    // The message number alone decides: LB_ADDSTRING is refused for a combo box as well. The
    // refusal comes at posting time, so 0x1234 is not used as an address.
    for (UINT message : {WM_SETTEXT, WM_GETTEXT, CB_ADDSTRING, CB_GETLBTEXT, LB_ADDSTRING}) {
        SetLastError(0xdeadbeef);
        EXPECT_FALSE(PostMessageW(window, message, 0, 0x1234)) << message;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
    }
    DestroyWindow(window);
}

TEST(PeekMessageW, LooksWithoutWaitingAndRemovesOnlyWhenAsked) {
    MSG message{};
    // Requires the test thread's queue to be empty at the start, so a message left by an earlier
    // test on this thread would fail here.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // A null window puts the message in the calling thread's own queue.
    EXPECT_TRUE(PostMessageW(nullptr, Probe, 7, 8));
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.message, Probe);
    // Finds the same message again because PM_NOREMOVE left it queued. Probe as both ends of the
    // range lets only that message through, and PM_REMOVE then empties the queue for the last
    // check.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, Probe, Probe, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, 8);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(GetMessageW, ReturnsFalseForTheQuitMessage) {
    PostQuitMessage(3);
    MSG message{};
    // GetMessageW returns 0 for WM_QUIT alone and hands over the exit code in wParam. Fetching it
    // also uses up the quit request, which would otherwise end the message loops of later tests on
    // this thread.
    EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 3u);
}

std::atomic<int> timerCalls{0};
std::atomic<UINT_PTR> timerIdSeen{0};

void CALLBACK CountingTimer(HWND window, UINT message, UINT_PTR id, DWORD time) {
    if (message == WM_TIMER) {
        timerIdSeen = id;
        ++timerCalls;
    }
}

std::atomic<int> laterCalls{0};

void CALLBACK LaterTimer(HWND, UINT, UINT_PTR, DWORD) {
    ++laterCalls;
}

TEST(SetTimer, AWindowlessTimerCallsItsProcedureFromTheOwningThreadsLoop) {
    timerCalls = 0;
    // Without a window the requested id of 0 is ignored and the system picks one, so the returned
    // value is the only way to kill the timer.
    UINT_PTR id = SetTimer(nullptr, 0, 20, CountingTimer);
    ASSERT_NE(id, 0u);
    MSG message{};
    // CountingTimer runs inside DispatchMessageW on this thread, so the count rises only while
    // this loop pumps, and the condition is checked after each message.
    while (timerCalls < 3 && GetMessageW(&message, nullptr, 0, 0)) {
        DispatchMessageW(&message);
    }
    EXPECT_EQ(timerIdSeen.load(), id);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
    // A killed timer fires no more, while a later, slower one still does.
    int callsAtKill = timerCalls;
    laterCalls = 0;
    UINT_PTR later = SetTimer(nullptr, 0, 100, LaterTimer);
    // The later timer's 100 ms spans five periods of the killed 20 ms timer, which would have had
    // time to fire again before this loop ends if it were still running.
    while (laterCalls == 0 && GetMessageW(&message, nullptr, 0, 0)) {
        DispatchMessageW(&message);
    }
    EXPECT_EQ(timerCalls.load(), callsAtKill);
    KillTimer(nullptr, later);
}

TEST(SetTimer, TwoTimersGetTheirOwnIdentifiers) {
    // Same window, requested id, period and procedure, yet each call must make a separate timer.
    // No messages are pumped here, so the procedure does not run.
    UINT_PTR first = SetTimer(nullptr, 0, 1000, CountingTimer);
    UINT_PTR second = SetTimer(nullptr, 0, 1000, CountingTimer);
    EXPECT_NE(first, second);
    EXPECT_TRUE(KillTimer(nullptr, first));
    EXPECT_TRUE(KillTimer(nullptr, second));
}

TEST(DispatchMessageW, AForgedTimerMessageCallsNothing) {
    timerCalls = 0;
    MSG forged{};
    forged.message = WM_TIMER;
    forged.wParam = 99;
    // A timer message carries its procedure's address in lParam. No timer with id 99 was set, so
    // dispatching must not call the address, whether it is a real function, as here, or the
    // arbitrary number tried next.
    forged.lParam = reinterpret_cast<LPARAM>(CountingTimer);
    DispatchMessageW(&forged);
    forged.lParam = 0x12345678;
    DispatchMessageW(&forged);
    EXPECT_EQ(timerCalls.load(), 0);
}

} // namespace
