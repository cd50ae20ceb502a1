// The window system's state: every window, every thread's message queue, the z-order, the
// notification icons and the input panel, all under one lock. Window procedures always run
// without the lock, in the thread that owns the window.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <winuser.h>

namespace platform::user {

using Clock = std::chrono::steady_clock;

enum class WindowKind { Dialog, Button, Static, ComboBox, ListBox, Edit };

struct ThreadQueue;

// Set by the thread that handles an injected input message once it has handled it.
struct InputCompletion {
    bool done = false;
};

struct DialogState {
    DLGPROC procedure = nullptr;
    LONG messageResult = 0;
    LONG user = 0;
    bool ended = false;
    INT_PTR result = 0;
    bool doneButton = false; // the "ok" of the top bar
    int baseUnitX = 0;
    int baseUnitY = 0;
    bool messageBox = false;
    UINT messageBoxType = 0;
    std::u16string messageText;
};

// What the built-in controls keep; the snapshot reads it directly.
struct ControlState {
    std::vector<std::u16string> items;
    std::vector<LPARAM> itemData;
    int selection = -1;
    int topIndex = 0;
    bool droppedDown = false;
    int dropHeight = 0; // the list part of a combo box's template height
    int caret = 0;
    bool pressed = false;
    HICON icon = nullptr;
    int textLimit = 0;
};

struct Window {
    HWND handle = nullptr;
    WindowKind kind = WindowKind::Dialog;
    std::u16string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    RECT rect{}; // a child's in its parent's client coordinates, a top-level window's on screen
    HWND parent = nullptr; // child windows only
    HWND owner = nullptr;  // top-level windows only
    int id = 0;
    HINSTANCE instance = nullptr;
    std::shared_ptr<ThreadQueue> thread;
    DWORD threadId = 0;
    bool enabled = true;
    bool visible = false;
    bool shownOnce = false; // visible at some time: a hidden window that was not is still being made
    WNDPROC procedure = nullptr;
    LONG userData = 0;
    std::vector<HWND> children; // creation order, which is also the tab order
    HWND lastFocus = nullptr;   // top-level windows: the focus to give back on activation
    DialogState dialog;
    ControlState control;

    bool IsChild() const { return parent != nullptr; }
};

struct QueuedMessage {
    MSG message{};
    std::shared_ptr<InputCompletion> completion;
};

struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    bool done = false;
    std::shared_ptr<ThreadQueue> sender;
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    TIMERPROC procedure = nullptr;
    Clock::time_point due;
};

struct ThreadQueue {
    DWORD threadId = 0;
    bool alive = true;
    std::deque<QueuedMessage> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::vector<Timer> timers;
    bool quitPosted = false;
    int quitCode = 0;
    HWND focus = nullptr;
    bool shiftDown = false;
    std::shared_ptr<InputCompletion> inputInHand; // fetched, not yet handled
    std::condition_variable wake;
};

struct TrayIcon {
    HWND owner = nullptr;
    UINT id = 0;
    UINT callbackMessage = 0;
    HICON icon = nullptr;
    std::u16string tip;
};

struct WindowSystem {
    std::mutex lock;
    std::unordered_map<HWND, std::shared_ptr<Window>> windows;
    std::vector<HWND> zOrder; // top-level windows, bottom first
    HWND foreground = nullptr;
    std::vector<TrayIcon> tray;
    bool inputPanelUp = false;
    uint64_t generation = 1;
    std::condition_variable screenChanged;
    std::condition_variable inputHandled;
    uint32_t nextSlot = 1;
    UINT_PTR nextTimerId = 1;
};

// The one instance; never destroyed, since threads may still use it while the process ends.
WindowSystem& System();

// The calling thread's queue, created on first use and retired when the thread ends.
std::shared_ptr<ThreadQueue> CurrentQueue();

// Everything below expects `System().lock` held by the caller.
std::shared_ptr<Window> FindWindowLocked(HWND handle);
void ScreenChangedLocked();
HWND TopLevelOf(HWND handle);
// A window's rect in screen coordinates.
RECT ScreenRectLocked(const Window& window);
// Visible and all ancestors visible.
bool ShownLocked(const Window& window);
void CompleteInputLocked(std::shared_ptr<InputCompletion>& completion);

// Handle values: (process id << 10) | slot, so they are unique across the processes of one
// user and fit in 32 bits.
bool IsLocalHandle(HWND handle);
HWND AllocateHandleLocked();

} // namespace platform::user
