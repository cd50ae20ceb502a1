// SendMessageW: a call in the owning thread. A sender in another thread waits, and while it
// waits it handles what is sent to itself, so two threads sending to each other never lock.
#include <winbase.h>
#include <winuser.h>

#include "kernel/entry_guard.h"
#include "user/messaging.h"

namespace platform::user {

// Climbs from the window through its parents, so a filter accepts the window itself and everything
// below it. A null window passes only when there is no filter.
bool MatchesWindowFilterLocked(HWND window, HWND filter) {
    if (filter == nullptr) {
        return true;
    }
    while (window != nullptr) {
        if (window == filter) {
            return true;
        }
        std::shared_ptr<Window> found = FindWindowLocked(window);
        window = found ? found->parent : nullptr;
    }
    return false;
}

// The procedure is looked up under the lock but runs without it, since window procedures call back
// into functions that take the same non-recursive mutex. A window that is already gone answers 0.
LRESULT CallWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> found = FindWindowLocked(window);
        if (!found) {
            return 0;
        }
        procedure = found->procedure;
    }
    return procedure != nullptr ? procedure(window, message, wParam, lParam)
                                : DefWindowProcW(window, message, wParam, lParam);
}

// Enters and returns with the lock held but gives it up around each call, so callers must check
// again whatever they knew before.
void HandleIncomingSentLocked(std::unique_lock<std::mutex>& held, ThreadQueue& queue) {
    while (!queue.incoming.empty()) {
        std::shared_ptr<SentMessage> sent = queue.incoming.front();
        // Taken off the queue before the lock is released, so a procedure that itself sends and
        // waits does not run this message a second time.
        queue.incoming.pop_front();
        held.unlock();
        LRESULT result =
            CallWindowProcedure(sent->window, sent->message, sent->wParam, sent->lParam);
        held.lock();
        sent->result = result;
        sent->done = true;
        // Messages from NotifyWindow carry no sender, as nobody waits for their result.
        if (sent->sender) {
            sent->sender->wake.notify_all();
        }
    }
}

LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock held(System().lock);
    std::shared_ptr<Window> target = FindWindowLocked(window);
    if (!target) {
        held.unlock();
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::shared_ptr<ThreadQueue> owner = target->thread;
    // Within the same thread this is a plain call. Queued instead, the message would only run once
    // this thread came to serve its own queue.
    if (owner == self) {
        held.unlock();
        return CallWindowProcedure(window, message, wParam, lParam);
    }
    // A thread that has ended would not serve its queue, and the wait below would not finish.
    if (!owner->alive) {
        return 0;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    owner->incoming.push_back(sent);
    owner->wake.notify_all();
    while (!sent->done) {
        HandleIncomingSentLocked(held, *self);
        // The lock was released while incoming messages were handled, so the answer may have
        // arrived and its wake-up passed already. Sleeping without this second look could miss it.
        if (!sent->done) {
            self->wake.wait(held);
        }
    }
    return sent->result;
}

// Delivers without waiting for another thread: the message is queued and its result dropped. A
// window of the calling thread gets it at once, before this returns. A window that is gone, or
// whose thread has ended, is passed over silently.
void NotifyWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<ThreadQueue> self = CurrentQueue();
    std::unique_lock held(System().lock);
    std::shared_ptr<Window> target = FindWindowLocked(window);
    if (!target || !target->thread->alive) {
        return;
    }
    if (target->thread == self) {
        held.unlock();
        CallWindowProcedure(window, message, wParam, lParam);
        return;
    }
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    target->thread->incoming.push_back(std::move(sent));
    target->thread->wake.notify_all();
}

void NotifyParent(HWND control, WORD code) {
    HWND parent = nullptr;
    int id = 0;
    {
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> window = FindWindowLocked(control);
        if (!window || !window->IsChild()) {
            return;
        }
        parent = window->parent;
        id = window->id;
    }
    // Sent after the lock is released, because SendToWindow takes it again. Identifier 5 with code
    // 1 travels as 0x00010005. The call waits for the parent, whose handler may change or destroy
    // the control.
    SendToWindow(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

} // namespace platform::user

using namespace platform::user;

WINBASEAPI LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam,
                                       LPARAM lParam) try {
    return SendToWindow(window, message, wParam, lParam);
} catch (...) {
    return platform::kernel::FailedCall<LRESULT>(0);
}

WINBASEAPI LRESULT WINAPI SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam,
                                              LPARAM lParam) try {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendToWindow(control, message, wParam, lParam) : 0;
} catch (...) {
    return platform::kernel::FailedCall<LRESULT>(0);
}
