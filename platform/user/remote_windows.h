// Top-level windows of other processes of the same user. The window system knows only its
// own process; a provider (the cross-process window table) answers for the rest.
// EnumWindows lists the provider's windows after the local ones, and GetWindowTextW and
// PostMessageW ask it about every handle that is not local.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windef.h>

namespace platform::user {

struct RemoteWindow {
    HWND handle = nullptr;
    DWORD processId = 0;
    std::u16string title;
};

class RemoteWindowProvider {
public:
    virtual ~RemoteWindowProvider() = default;
    // Top-level windows of the other live processes, top first within each process.
    virtual std::vector<RemoteWindow> ListRemoteWindows() = 0;
    // Queues the message in the window's process; false when no such window is known.
    virtual bool PostRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Told after this process created a top-level window, so it can start offering its
    // windows to the others.
    virtual void LocalWindowCreated() {}
};

// Installs the provider (null removes it). Calls to it are made without the window
// system's lock held.
void SetRemoteWindowProvider(std::shared_ptr<RemoteWindowProvider> provider);
std::shared_ptr<RemoteWindowProvider> GetRemoteWindowProvider();

} // namespace platform::user
