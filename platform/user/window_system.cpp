/*
 * Holds the process's shared window state and the basic operations on it: lookup, handle
 * allocation, coordinates, visibility and change notices. A thread's first call of CurrentQueue
 * puts a queue in a thread-local holder, whose destructor retires it when the thread ends,
 * removing the thread's windows and waking those who wait on it. Functions named Locked, and
 * TopLevelOf, need the caller to hold the lock; it is not recursive, so they do not take it
 * themselves.
 */
#include "user/window_system.h"

#include <unistd.h>

#include <algorithm>

#include "user/kernel_link.h"

namespace platform::user {
namespace {

// Ten bits of slot leave 22 for the process id: process 5 with slot 3 gives (5 << 10) | 3 = 5123.
constexpr uint32_t SlotBits = 10;
constexpr uint32_t SlotCount = 1u << SlotBits;
constexpr uint32_t ProcessMask = (1u << (32 - SlotBits)) - 1;

uint32_t ProcessPart() {
    return static_cast<uint32_t>(getpid()) & ProcessMask;
}

void RemoveWindowLocked(WindowSystem& system, HWND handle) {
    auto found = system.windows.find(handle);
    if (found == system.windows.end()) {
        return;
    }
    // Keeps the record, and the child list being walked, alive after the map entry is erased. The
    // parent's child list is not updated, so this suits removing whole trees from the top.
    std::shared_ptr<Window> window = found->second;
    for (HWND child : window->children) {
        RemoveWindowLocked(system, child);
    }
    system.windows.erase(handle);
    std::erase(system.zOrder, handle);
    if (system.foreground == handle) {
        system.foreground = nullptr;
    }
    if (window->thread && window->thread->focus == handle) {
        window->thread->focus = nullptr;
    }
}

// Ends what a finished thread left behind: its windows go, and whoever waits on it is let go.
void RetireQueue(const std::shared_ptr<ThreadQueue>& queue) {
    WindowSystem& system = System();
    std::lock_guard guard(system.lock);
    queue->alive = false;
    for (auto& sent : queue->incoming) {
        // Set under the lock before the wake-up, so a waiting sender sees it on rechecking. The
        // result keeps whatever it held, 0 by default.
        sent->done = true;
        if (sent->sender) {
            sent->sender->wake.notify_all();
        }
    }
    queue->incoming.clear();
    for (auto& queued : queue->posted) {
        CompleteInputLocked(queued.completion);
    }
    queue->posted.clear();
    CompleteInputLocked(queue->inputInHand);
    queue->timers.clear();
    // Gathered first, because removal erases from the map and would invalidate the loop's
    // iterator. Children are left out, as they go with their parents.
    std::vector<HWND> owned;
    for (auto& [handle, window] : system.windows) {
        if (window->thread == queue && !window->IsChild()) {
            owned.push_back(handle);
        }
    }
    for (HWND handle : owned) {
        RemoveWindowLocked(system, handle);
    }
    if (system.foreground == nullptr && !system.zOrder.empty()) {
        system.foreground = system.zOrder.back();
    }
    ScreenChangedLocked();
}

struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) {
            RetireQueue(queue);
        }
    }
};

thread_local QueueHolder currentQueue;

} // namespace

WindowSystem& System() {
    static auto* system = new WindowSystem;
    return *system;
}

std::shared_ptr<ThreadQueue> CurrentQueue() {
    if (!currentQueue.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->threadId = CurrentThreadId();
        currentQueue.queue = std::move(queue);
    }
    return currentQueue.queue;
}

// The returned pointer keeps the record alive after the lock is released, but its fields are still
// shared and need the lock.
std::shared_ptr<Window> FindWindowLocked(HWND handle) {
    auto& windows = System().windows;
    auto found = windows.find(handle);
    return found == windows.end() ? nullptr : found->second;
}

void ScreenChangedLocked() {
    WindowSystem& system = System();
    // The counter lets a waiter tell a real change from a spurious wake-up.
    ++system.generation;
    system.screenChanged.notify_all();
}

HWND TopLevelOf(HWND handle) {
    std::shared_ptr<Window> window = FindWindowLocked(handle);
    while (window && window->IsChild()) {
        handle = window->parent;
        window = FindWindowLocked(handle);
    }
    // Null when the handle or one of its ancestors is no longer in the table.
    return window ? handle : nullptr;
}

RECT ScreenRectLocked(const Window& window) {
    RECT rect = window.rect;
    if (!window.IsChild()) {
        return rect;
    }
    std::shared_ptr<Window> parent = FindWindowLocked(window.parent);
    if (!parent) {
        return rect;
    }
    // Adds up the offsets of all ancestors: a child at {10, 20, 60, 40} in a top-level window
    // placed at (100, 200) gives {110, 220, 160, 240}.
    RECT origin = ScreenRectLocked(*parent);
    return RECT{rect.left + origin.left, rect.top + origin.top, rect.right + origin.left,
                rect.bottom + origin.top};
}

bool ShownLocked(const Window& window) {
    if (!window.visible) {
        return false;
    }
    if (!window.IsChild()) {
        return true;
    }
    std::shared_ptr<Window> parent = FindWindowLocked(window.parent);
    return parent && ShownLocked(*parent);
}

void CompleteInputLocked(std::shared_ptr<InputCompletion>& completion) {
    if (completion) {
        completion->done = true;
        // Clears the caller's own pointer, so completing the same input again does nothing.
        completion.reset();
        System().inputHandled.notify_all();
    }
}

bool IsLocalHandle(HWND handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    // Tests the number only, so true does not mean the window still exists.
    return value != 0 && value <= 0xFFFFFFFFu && (value >> SlotBits) == ProcessPart();
}

HWND AllocateHandleLocked() {
    WindowSystem& system = System();
    // Slots go round before they are reused, so a stale handle rarely names a new window.
    for (uint32_t tries = 0; tries < SlotCount; ++tries) {
        uint32_t slot = system.nextSlot;
        // Slot 0 is skipped: after 1023 comes 1. With every slot taken, the loop ends and the
        // result is null.
        system.nextSlot = system.nextSlot + 1 < SlotCount ? system.nextSlot + 1 : 1;
        auto handle =
            reinterpret_cast<HWND>(static_cast<uintptr_t>((ProcessPart() << SlotBits) | slot));
        if (system.windows.find(handle) == system.windows.end()) {
            return handle;
        }
    }
    return nullptr;
}

} // namespace platform::user
