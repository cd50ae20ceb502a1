#include "user/window_tree.h"

#include <algorithm>

#include <winbase.h>

#include "user/control_geometry.h"
#include "user/messaging.h"
#include "user/remote_windows.h"
#include "user/z_order.h"

namespace platform::user {
namespace {

void InitialiseControlLocked(Window& window) {
    if (window.kind == WindowKind::ComboBox) {
        // The template's height covers the open list; the box itself is one line high.
        int height = window.rect.bottom - window.rect.top;
        // With a closed height of 20, a template height of 100 leaves a 20-high box and a
        // dropHeight of 80; a template shorter than the box gives 0.
        int closed = ClosedComboHeight();
        window.control.dropHeight = std::max(0, height - closed);
        window.rect.bottom = window.rect.top + closed;
    }
    if (window.kind == WindowKind::Edit) {
        // The caret starts behind the last character.
        window.control.caret = static_cast<int>(window.text.size());
    }
}

// Lists each window before its children, an order that both the WM_DESTROY messages and the
// removal follow.
void CollectTreeLocked(HWND handle, std::vector<HWND>& tree) {
    std::shared_ptr<Window> window = FindWindowLocked(handle);
    if (!window) {
        return;
    }
    tree.push_back(handle);
    for (HWND child : window->children) {
        CollectTreeLocked(child, tree);
    }
    if (!window->IsChild()) {
        // Owned windows of the same thread go with their owner.
        for (auto& [other, candidate] : System().windows) {
            // Owned windows of another thread are left out, since their procedures must run in
            // that thread.
            if (candidate->owner == handle && candidate->thread == window->thread) {
                CollectTreeLocked(other, tree);
            }
        }
    }
}

} // namespace

HWND CreateWindowFromRequest(const CreateRequest& request, DWORD& error) {
    std::shared_ptr<ThreadQueue> queue = CurrentQueue();
    std::unique_lock guard(System().lock);
    bool child = (request.style & WS_CHILD) != 0;
    std::shared_ptr<Window> parent;
    if (request.parent != nullptr) {
        parent = FindWindowLocked(request.parent);
        if (!parent) {
            error = ERROR_INVALID_WINDOW_HANDLE;
            return nullptr;
        }
    } else if (child) {
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    HWND handle = AllocateHandleLocked();
    if (handle == nullptr) {
        error = ERROR_NO_SYSTEM_RESOURCES;
        return nullptr;
    }
    auto window = std::make_shared<Window>();
    window->handle = handle;
    window->kind = request.windowClass->kind;
    window->className = request.windowClass->name;
    window->procedure = request.windowClass->procedure;
    window->style = request.style;
    window->exStyle = request.exStyle;
    window->text = request.text;
    window->rect = request.rect;
    window->id = child ? request.id : 0;
    window->instance = request.instance;
    window->thread = queue;
    window->threadId = queue->threadId;
    window->enabled = (request.style & WS_DISABLED) == 0;
    window->visible = (request.style & WS_VISIBLE) != 0;
    window->shownOnce = window->visible;
    window->control.icon = request.icon;
    InitialiseControlLocked(*window);
    WindowSystem& system = System();
    system.windows[handle] = window;
    if (child) {
        window->parent = request.parent;
        parent->children.push_back(handle);
    } else {
        window->owner = parent ? TopLevelOf(request.parent) : nullptr;
        system.zOrder.push_back(handle);
        RaiseLocked(handle);
        if (window->visible && (window->exStyle & WS_EX_NOACTIVATE) == 0) {
            system.foreground = handle;
        }
    }
    ScreenChangedLocked();
    guard.unlock();
    if (!child) {
        if (std::shared_ptr<RemoteWindowProvider> provider = GetRemoteWindowProvider()) {
            provider->LocalWindowCreated();
        }
    }
    return handle;
}

void DestroyWindowTree(HWND handle) {
    std::vector<HWND> tree;
    {
        std::lock_guard guard(System().lock);
        CollectTreeLocked(handle, tree);
    }
    for (HWND window : tree) {
        // The records are all still in place at this point, so a procedure can reach its children
        // while it handles the message.
        CallWindowProcedure(window, WM_DESTROY, 0, 0);
    }
    std::lock_guard guard(System().lock);
    WindowSystem& system = System();
    for (HWND window : tree) {
        std::shared_ptr<Window> record = FindWindowLocked(window);
        // A WM_DESTROY handler may already have destroyed this window itself.
        if (!record) {
            continue;
        }
        if (record->thread->focus == window) {
            record->thread->focus = nullptr;
        }
        KillWindowTimersLocked(*record->thread, window);
        if (record->IsChild()) {
            // Parents come first in the tree and are gone by now, so in practice this detaches the
            // tree's root from a parent that survives.
            if (std::shared_ptr<Window> parent = FindWindowLocked(record->parent)) {
                std::erase(parent->children, window);
            }
        }
        system.windows.erase(window);
        std::erase(system.zOrder, window);
    }
    // Also catches a foreground handle whose window has just been removed.
    if (system.foreground == nullptr || !FindWindowLocked(system.foreground)) {
        PickForegroundLocked();
    }
    ScreenChangedLocked();
}

void RestoreForegroundFocus() {
    HWND focus = nullptr;
    {
        std::shared_ptr<ThreadQueue> queue = CurrentQueue();
        std::lock_guard guard(System().lock);
        std::shared_ptr<Window> foreground = FindWindowLocked(System().foreground);
        if (!foreground || foreground->thread != queue) {
            return;
        }
        // A focus already somewhere inside the foreground window is kept.
        if (queue->focus != nullptr && TopLevelOf(queue->focus) == foreground->handle) {
            return;
        }
        // The remembered control may have been destroyed since; then the window itself gets the
        // focus.
        focus =
            FindWindowLocked(foreground->lastFocus) ? foreground->lastFocus : foreground->handle;
    }
    // Outside the lock, because changing the focus sends messages to window procedures.
    SetFocus(focus);
}

} // namespace platform::user
