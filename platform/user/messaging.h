// Delivering messages: calls in the owning thread, posts to its queue, sends across threads.
#pragma once

#include <memory>

#include "user/window_system.h"

namespace platform::user {

// Calls the window's procedure in the calling thread (which must own the window).
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// SendMessageW for a local window: a direct call in the owning thread, otherwise the
// message is handed to the owner and the caller waits, handling messages sent to itself.
LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Like SendToWindow, but a window of another thread gets the message without the caller
// waiting for it, so a busy owner never holds the caller up.
void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Queues a message for a local window's thread (or, with no window, the calling thread's).
// `completion`, when given, is marked done once that thread has handled the message.
bool PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                 std::shared_ptr<InputCompletion> completion = nullptr);
bool PostToQueueLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       std::shared_ptr<InputCompletion> completion = nullptr);

// A control tells its parent what happened: WM_COMMAND with its id and the code.
void NotifyParent(HWND control, WORD code);

// Handles every message sent to this thread from other threads. Called with the lock held
// through `held`; releases it around each procedure call.
void HandleIncomingSentLocked(std::unique_lock<std::mutex>& held, ThreadQueue& queue);

// The next WM_TIMER due for this thread, or false; with `remove` the timer starts its next
// period.
bool TakeDueTimerLocked(ThreadQueue& queue, HWND filter, bool remove, MSG& message);
// When the earliest timer of this thread is due; `Clock::time_point::max()` when none.
Clock::time_point NextTimerDueLocked(const ThreadQueue& queue);
// True when `procedure` is a live timer of this thread with this id (so a forged WM_TIMER
// never calls an arbitrary address).
bool IsLiveTimerLocked(const ThreadQueue& queue, UINT_PTR id, TIMERPROC procedure);
// Ends a window's timers when it is destroyed.
void KillWindowTimersLocked(ThreadQueue& queue, HWND window);

// Whether `window` is `filter` or one of its descendants (any window when `filter` is null).
bool MatchesWindowFilterLocked(HWND window, HWND filter);

uint32_t TickNow();

} // namespace platform::user
