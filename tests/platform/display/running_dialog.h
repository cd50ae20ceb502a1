// A dialog of the program's templates running modally on a thread of its own, as the
// program runs it, with the commands it received.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <windows.h>

#include "dialog_templates.h"
#include "support/eventually.h"

namespace display_test {

using testing_support::Eventually;

class RunningDialog {
public:
    explicit RunningDialog(DialogTemplate dialogTemplate);
    ~RunningDialog(); // closes the dialog and waits for its thread

    // False when the dialog did not come up in time.
    bool Started() const { return dialog_ != nullptr; }
    HWND Dialog() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    RECT ItemRect(int id) const;

    // Runs in the dialog's thread for every command, after it is recorded; it may block.
    void OnCommand(std::function<void(int id)> hook);

    std::vector<int> Commands();
    void ClearCommands();
    // Waits (bounded) until command `id` arrived.
    bool WaitForCommand(int id);

private:
    static INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    DialogTemplate template_;
    std::atomic<HWND> dialog_{nullptr};
    std::mutex mutex_;
    std::vector<int> commands_;
    std::function<void(int)> hook_;
    std::thread thread_;
};

// The screen as the platform draws it now.
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
ScreenPicture TakePicture();

} // namespace display_test
