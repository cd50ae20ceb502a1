// SetTimer and KillTimer. A timer belongs to the thread that set it; its WM_TIMER is made
// when that thread's loop finds nothing else to do, and the loop sleeps until it is due.
#include <algorithm>

#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/messaging.h"

namespace platform::user {
namespace {

// Milliseconds. A period of zero would leave a timer due at every look.
constexpr UINT MinimumPeriod = 10;

} // namespace

// Keeps the low 32 bits of the millisecond count, which wraps about every 49.7 days. Compare two
// values by unsigned subtraction, not by which is larger.
uint32_t TickNow() {
    auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    return static_cast<uint32_t>(elapsed.count());
}

// Picks the timer that has been due longest, so one with a short period does not hold back the
// others; among equals the first in the list wins. With `remove` false nothing is rescheduled, and
// the next look finds the timer still due.
bool TakeDueTimerLocked(ThreadQueue& queue, HWND filter, bool remove, MSG& message) {
    Clock::time_point now = Clock::now();
    Timer* earliest = nullptr;
    for (Timer& timer : queue.timers) {
        if (timer.due <= now && MatchesWindowFilterLocked(timer.window, filter) &&
            (earliest == nullptr || timer.due < earliest->due)) {
            earliest = &timer;
        }
    }
    if (earliest == nullptr) {
        return false;
    }
    message = MSG{};
    message.hwnd = earliest->window;
    message.message = WM_TIMER;
    message.wParam = earliest->id;
    message.lParam = reinterpret_cast<LPARAM>(earliest->procedure);
    message.time = TickNow();
    if (remove) {
        // A late loop gets one WM_TIMER, not one per missed period.
        earliest->due = now + std::chrono::milliseconds(earliest->period);
    }
    return true;
}

// Without timers the result is the largest time point, which the caller must treat as no deadline.
Clock::time_point NextTimerDueLocked(const ThreadQueue& queue) {
    Clock::time_point due = Clock::time_point::max();
    for (const Timer& timer : queue.timers) {
        due = std::min(due, timer.due);
    }
    return due;
}

// Both the identifier and the procedure must match one timer of this queue; the window is not
// compared.
bool IsLiveTimerLocked(const ThreadQueue& queue, UINT_PTR id, TIMERPROC procedure) {
    return std::any_of(queue.timers.begin(), queue.timers.end(), [&](const Timer& timer) {
        return timer.id == id && timer.procedure == procedure;
    });
}

void KillWindowTimersLocked(ThreadQueue& queue, HWND window) {
    std::erase_if(queue.timers, [&](const Timer& timer) { return timer.window == window; });
}

} // namespace platform::user

using namespace platform::user;

WINBASEAPI UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR timerId, UINT elapse,
                                    TIMERPROC timerProc) try {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard guard(System().lock);
    if (window != nullptr) {
        std::shared_ptr<Window> target = FindWindowLocked(window);
        // The timer goes into the calling thread's queue, so the window has to belong to that
        // thread.
        if (!target || target->thread != queue) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    Timer timer;
    timer.window = window;
    timer.period = std::max(elapse, MinimumPeriod);
    timer.procedure = timerProc;
    timer.due = Clock::now() + std::chrono::milliseconds(timer.period);
    if (window == nullptr) {
        // Timers without a window get an identifier of their own, unique in the process.
        timer.id = System().nextTimerId++;
    } else {
        timer.id = timerId;
        // Setting a window's timer again under the same identifier replaces it and starts its
        // period afresh.
        std::erase_if(queue->timers,
                      [&](const Timer& old) { return old.window == window && old.id == timerId; });
    }
    queue->timers.push_back(timer);
    queue->wake.notify_all();
    // Zero means failure to the caller, so a window timer with identifier 0 is answered with 1. It
    // is still stored under 0, and KillTimer finds it under 0.
    return window == nullptr ? timer.id : (timerId != 0 ? timerId : 1);
} catch (...) {
    return platform::kernel::FailedCall<UINT_PTR>(0);
}

WINBASEAPI BOOL WINAPI KillTimer(HWND window, UINT_PTR timerId) try {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard guard(System().lock);
    // Searches the calling thread's queue only. Timers without a window match on a null window
    // together with the identifier SetTimer returned.
    size_t removed = std::erase_if(queue->timers, [&](const Timer& timer) {
        return timer.window == window && timer.id == timerId;
    });
    if (removed == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}
