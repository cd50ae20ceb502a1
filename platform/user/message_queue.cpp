// Posting and fetching: GetMessageW, PeekMessageW, PostMessageW, TranslateMessage,
// DispatchMessageW, PostQuitMessage.
#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/messaging.h"
#include "user/remote_windows.h"

namespace platform::user {
namespace {

// Two zeros mean no filter; otherwise both ends are included.
bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) {
        return true;
    }
    return message >= filterMin && message <= filterMax;
}

// GetMessageW and PeekMessageW fill this by position, so the order of the fields matters.
struct FetchRequest {
    HWND filter = nullptr;
    UINT filterMin = 0;
    UINT filterMax = 0;
    bool remove = true;
    bool wait = true;
};

// Takes the oldest entry that passes both filters; entries skipped on the way keep their place and
// order.
bool TakePostedLocked(ThreadQueue& queue, const FetchRequest& request, MSG& message) {
    for (auto entry = queue.posted.begin(); entry != queue.posted.end(); ++entry) {
        if (!InRange(entry->message.message, request.filterMin, request.filterMax) ||
            !MatchesWindowFilterLocked(entry->message.hwnd, request.filter)) {
            continue;
        }
        message = entry->message;
        if (request.remove) {
            // Shift is tracked when the key message is taken out, not when it is posted. If Shift
            // down, A and Shift up are all queued before the first fetch, A is still translated
            // with Shift held. A peek that leaves the message in place does not touch the state.
            if (message.wParam == VK_SHIFT &&
                (message.message == WM_KEYDOWN || message.message == WM_KEYUP)) {
                queue.shiftDown = message.message == WM_KEYDOWN;
            }
            // Moved out before the entry is erased. It stays with the queue until the next Fetch,
            // which marks the input as handled.
            queue.inputInHand = std::move(entry->completion);
            queue.posted.erase(entry);
        }
        return true;
    }
    return false;
}

// The quit request is a flag on the queue, and its message is made up here. Fetch tries this after
// TakePostedLocked, so matching posted messages are delivered before WM_QUIT.
bool TakeQuitLocked(ThreadQueue& queue, const FetchRequest& request, MSG& message) {
    if (!queue.quitPosted || !InRange(WM_QUIT, request.filterMin, request.filterMax)) {
        return false;
    }
    message = MSG{};
    message.message = WM_QUIT;
    message.wParam = static_cast<WPARAM>(queue.quitCode);
    message.time = TickNow();
    // A peek without removal leaves the request pending for a later fetch.
    if (request.remove) {
        queue.quitPosted = false;
    }
    return true;
}

// The one loop behind GetMessageW and PeekMessageW. Sent messages are handled first, then
// posted ones, the quit request, and due timers; waiting sleeps until the next timer.
bool Fetch(const FetchRequest& request, MSG& message) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::unique_lock held(System().lock);
    // Fetching again means the message fetched before has been handled, and whatever it
    // started (a dialog that ended, a window that went) has settled.
    CompleteInputLocked(queue->inputInHand);
    for (;;) {
        // Repeated on each pass, since a wake-up may be for a sent message. The request's filters
        // are not passed on, so they do not hold sent messages back. Running this first also means
        // that messages posted by those handlers are found just below.
        HandleIncomingSentLocked(held, *queue);
        if (TakePostedLocked(*queue, request, message) ||
            TakeQuitLocked(*queue, request, message)) {
            return true;
        }
        // The range is tested here because TakeDueTimerLocked receives only the window filter.
        if (InRange(WM_TIMER, request.filterMin, request.filterMax) &&
            TakeDueTimerLocked(*queue, request.filter, request.remove, message)) {
            return true;
        }
        if (!request.wait) {
            return false;
        }
        Clock::time_point due = NextTimerDueLocked(*queue);
        // The maximum stands for no timer, so the thread sleeps until it is notified. Any wake-up,
        // even a spurious one, just runs the loop again.
        if (due == Clock::time_point::max()) {
            queue->wake.wait(held);
        } else {
            queue->wake.wait_until(held, due);
        }
    }
}

// Returns 0 for keys without a character, such as the arrows. Letters follow Shift: A gives 'a'
// without it and 'A' with it. Digits ignore Shift, and the listed control keys have virtual-key
// codes equal to their character codes, for example 13 for VK_RETURN.
WPARAM CharacterOfKey(UINT virtualKey, bool shift) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        return shift ? virtualKey : virtualKey - 'A' + 'a';
    }
    if ((virtualKey >= '0' && virtualKey <= '9') || virtualKey == VK_SPACE ||
        virtualKey == VK_BACK || virtualKey == VK_TAB || virtualKey == VK_RETURN ||
        virtualKey == VK_ESCAPE) {
        return virtualKey;
    }
    return 0;
}

// Messages whose parameters point into the sender's memory: they can only be sent, as the
// pointer means nothing once the call has returned (or in another process).
bool CarriesPointer(UINT message) {
    switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT:
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    case CB_GETLBTEXT:
    case CB_FINDSTRING:
    case CB_SELECTSTRING:
    case CB_GETEDITSEL:
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_GETTEXT:
    case LB_FINDSTRING:
        return true;
    default:
        return false;
    }
}

} // namespace

// Call with System().lock held. The completion is settled on each path: a failed post completes it
// at once, and a successful one hands it to the queue entry for Fetch to finish later.
bool PostToQueueLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       std::shared_ptr<InputCompletion> completion) {
    std::shared_ptr<ThreadQueue> queue;
    if (window == nullptr) {
        // A null window means a message to the calling thread itself.
        queue = CurrentQueue();
    } else {
        std::shared_ptr<Window> target = FindWindowLocked(window);
        if (!target) {
            CompleteInputLocked(completion);
            return false;
        }
        queue = target->thread;
    }
    // A window can still be found although its thread's queue has stopped taking messages.
    if (!queue->alive) {
        CompleteInputLocked(completion);
        return false;
    }
    QueuedMessage queued;
    queued.message.hwnd = window;
    queued.message.message = message;
    queued.message.wParam = wParam;
    queued.message.lParam = lParam;
    queued.message.time = TickNow();
    queued.completion = std::move(completion);
    queue->posted.push_back(std::move(queued));
    // The owner may be asleep in Fetch; without this the message would wait for the next timer or
    // another wake-up.
    queue->wake.notify_all();
    return true;
}

bool PostToQueue(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                 std::shared_ptr<InputCompletion> completion) {
    if (window == nullptr) {
        CurrentQueue(); // made before the lock is taken
    }
    std::lock_guard guard(System().lock);
    return PostToQueueLocked(window, message, wParam, lParam, std::move(completion));
}

} // namespace platform::user

using namespace platform::user;

WINBASEAPI BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) try {
    // Tested before the window is looked at, so it holds for local and remote windows alike.
    if (CarriesPointer(message)) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    // Handles of other processes go to the provider; having no provider and being refused by it
    // look the same to the caller.
    if (window != nullptr && !IsLocalHandle(window)) {
        std::shared_ptr<RemoteWindowProvider> provider = GetRemoteWindowProvider();
        if (provider && provider->PostRemoteMessage(window, message, wParam, lParam)) {
            return TRUE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!PostToQueue(window, message, wParam, lParam)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI void WINAPI PostQuitMessage(int exitCode) try {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard guard(System().lock);
    // Only a flag is set, so a second call before WM_QUIT is fetched replaces the exit code and
    // does not queue another quit.
    queue->quitPosted = true;
    queue->quitCode = exitCode;
    queue->wake.notify_all();
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) try {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    FetchRequest request{window, filterMin, filterMax, true, true};
    Fetch(request, *message);
    // With wait set, Fetch returns only once it has a message, so the message itself decides the
    // result.
    return message->message == WM_QUIT ? FALSE : TRUE;
} catch (...) {
    // The value -1 keeps a failure distinct from the FALSE that stands for WM_QUIT.
    return platform::kernel::FailedCall<BOOL>(-1);
}

WINBASEAPI BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                                    UINT removeMessage) try {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Even without PM_REMOVE, Fetch completes the input in hand and handles sent messages.
    FetchRequest request{window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0, false};
    return Fetch(request, *message) ? TRUE : FALSE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

// Meant for the thread that fetched the key, between fetching and dispatching: the Shift state is
// read from the calling thread's queue and WM_CHAR is placed there.
WINBASEAPI BOOL WINAPI TranslateMessage(const MSG* message) try {
    if (message == nullptr || message->message != WM_KEYDOWN) {
        return FALSE;
    }
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::lock_guard guard(System().lock);
    if (message->wParam == VK_SHIFT) {
        return FALSE;
    }
    WPARAM character = CharacterOfKey(static_cast<UINT>(message->wParam), queue->shiftDown);
    if (character == 0) {
        return FALSE;
    }
    // The character comes next, before anything queued after the key.
    QueuedMessage queued;
    // Copying the key message carries over its window, lParam and time. The new entry has no
    // completion, as the key's own is already held in inputInHand. No wake-up is needed, because
    // this same thread fetches next.
    queued.message = *message;
    queued.message.message = WM_CHAR;
    queued.message.wParam = character;
    queue->posted.push_front(std::move(queued));
    return TRUE;
} catch (...) {
    return platform::kernel::FailedCall(FALSE);
}

WINBASEAPI LRESULT WINAPI DispatchMessageW(const MSG* message) try {
    if (message == nullptr) {
        return 0;
    }
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    LRESULT result = 0;
    // For WM_TIMER, lParam holds the callback. The timer may have been killed since the message
    // was fetched, so the callback runs only if the queue still has that timer with that
    // procedure.
    if (message->message == WM_TIMER && message->lParam != 0) {
        auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        bool live = false;
        {
            std::lock_guard guard(System().lock);
            live = IsLiveTimerLocked(*queue, message->wParam, procedure);
        }
        if (live) {
            // Called without the lock, since a callback may use functions such as PostMessageW
            // that take it.
            procedure(message->hwnd, WM_TIMER, message->wParam, TickNow());
        }
    } else if (message->hwnd != nullptr) {
        bool ours = false;
        {
            std::lock_guard guard(System().lock);
            std::shared_ptr<Window> window = FindWindowLocked(message->hwnd);
            // Window procedures run on the thread that owns the window. A message for a window
            // that is gone, or that belongs to another thread, is dropped and the result stays 0.
            ours = window && window->thread == queue;
        }
        if (ours) {
            result = CallWindowProcedure(message->hwnd, message->message, message->wParam,
                                         message->lParam);
        }
    }
    return result;
} catch (...) {
    return platform::kernel::FailedCall<LRESULT>(0);
}
