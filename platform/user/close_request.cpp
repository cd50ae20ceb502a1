/*
 * Sets a process-wide flag, then posts WM_CLOSE to each window in a snapshot.
 */
#include "user/close_request.h"

#include <atomic>
#include <vector>

#include <windows.h>

#include "user/screen_model.h"

namespace platform::user {
namespace {

std::atomic<bool> closeRequested{false};

} // namespace

size_t RequestProgramClose() {
    // Set before any post, so code reacting to WM_CLOSE already sees ProgramCloseRequested return
    // true.
    closeRequested = true;
    size_t posted = 0;
    for (const WindowView& window : SnapshotTopLevelWindows()) {
        if (PostMessageW(window.handle, WM_CLOSE, 0, 0) && !window.messageBox) {
            ++posted;
        }
    }
    return posted;
}

bool ProgramCloseRequested() {
    return closeRequested;
}

} // namespace platform::user
