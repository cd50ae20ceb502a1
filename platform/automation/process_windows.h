// The window system's view of other processes: their top-level windows come from their
// automation sockets ("windows"), and messages to them go there too ("post").
#pragma once

#include <memory>

#include "user/remote_windows.h"

namespace platform::automation {

// Parses one line of the "windows" output; false when it is not one.
bool ParseWindowLine(const std::string& line, user::RemoteWindow& window);

class ProcessWindows final : public user::RemoteWindowProvider {
public:
    std::vector<user::RemoteWindow> ListRemoteWindows() override;
    bool PostRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void LocalWindowCreated() override;
};

} // namespace platform::automation
