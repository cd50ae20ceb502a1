/*
 * Runs a dialog modally on a second thread so that a test can drive it from its own. The
 * constructor starts the thread and waits for the dialog to show; the dialog procedure fills the
 * lists, publishes the window handle and records commands under a mutex that the accessors share.
 * The destructor posts WM_CLOSE, which ends the modal loop and lets the thread be joined.
 */
#include "running_dialog.h"

#include <algorithm>
#include <chrono>
#include <functional>

#include <aygshell.h>
#include <host/display.h>

namespace display_test {

namespace {

// Gives the combo boxes their choices and selects the first of each, so the dialog is drawn with
// contents.
void FillLists(HWND dialog) {
    for (const char16_t* port : {u"COM1", u"COM2"}) {
        SendDlgItemMessageW(dialog, 1002, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port));
    }
    for (const char16_t* rate : {u"4800", u"9600", u"38400"}) {
        SendDlgItemMessageW(dialog, 1004, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(rate));
    }
    for (const char16_t* port : {u"COM0", u"COM3", u"COM4", u"COM6", u"COM7", u"COM8"}) {
        SendDlgItemMessageW(dialog, 1007, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port));
    }
    SendDlgItemMessageW(dialog, 1002, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(dialog, 1004, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(dialog, 1007, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(dialog, 1006, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"COM5"));
}

} // namespace

RunningDialog::RunningDialog(DialogTemplate dialogTemplate) : template_(std::move(dialogTemplate)) {
    thread_ = std::thread([this] {
        DialogBoxIndirectParamW(nullptr, template_.Get(), nullptr, Procedure,
                                reinterpret_cast<LPARAM>(this));
    });
    // Up once it shows: taps before then reach whatever is under it.
    Eventually([this] { return dialog_ != nullptr && IsWindowVisible(dialog_); });
}

RunningDialog::~RunningDialog() {
    if (dialog_ != nullptr) {
        // Posted, not sent: the dialog's own thread handles it and leaves its modal loop, and the
        // join below waits for that.
        PostMessageW(dialog_, WM_CLOSE, 0, 0);
    }
    thread_.join();
}

RECT RunningDialog::ItemRect(int id) const {
    RECT rect{};
    GetWindowRect(Item(id), &rect);
    return rect;
}

void RunningDialog::OnCommand(std::function<void(int id)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

void RunningDialog::ClearCommands() {
    std::lock_guard lock(mutex_);
    commands_.clear();
}

std::vector<int> RunningDialog::Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
}

// Looks through everything recorded so far, so a command from before the call counts too. Use
// ClearCommands first to wait for a fresh one.
bool RunningDialog::WaitForCommand(int id) {
    return Eventually([&] {
        const std::vector<int> commands = Commands();
        return std::find(commands.begin(), commands.end(), id) != commands.end();
    });
}

INT_PTR CALLBACK RunningDialog::Procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only WM_INITDIALOG carries the object in lParam; later messages find it here. There is one
    // slot for all dialogs, so keep one RunningDialog alive at a time.
    static std::atomic<RunningDialog*> owner{nullptr};
    switch (message) {
    case WM_INITDIALOG: {
        SHINITDLGINFO info{SHIDIM_FLAGS, dialog,
                           SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN};
        SHInitDialog(&info);
        FillLists(dialog);
        RunningDialog* self = reinterpret_cast<RunningDialog*>(lParam);
        owner = self;
        // Published last: a test that sees the handle can rely on filled lists and a set owner.
        self->dialog_ = dialog;
        return TRUE;
    }
    case WM_COMMAND: {
        RunningDialog* self = owner;
        if (self == nullptr) {
            return FALSE;
        }
        // The hook is copied under the lock and called without it, so a hook that blocks does not
        // stop other threads from reading the commands.
        std::function<void(int)> hook;
        {
            std::lock_guard lock(self->mutex_);
            self->commands_.push_back(LOWORD(wParam));
            hook = self->hook_;
        }
        if (hook) {
            hook(LOWORD(wParam));
        }
        return TRUE;
    }
    case WM_CLOSE:
        EndDialog(dialog, 1);
        return TRUE;
    default:
        return FALSE;
    }
}

// The first call passes no buffer and only asks for the size; the second fills the pixels.
ScreenPicture TakePicture() {
    ScreenPicture picture;
    HostRenderScreen(nullptr, 0, &picture.width, &picture.height);
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    HostRenderScreen(picture.pixels.data(), picture.pixels.size(), &picture.width, &picture.height);
    return picture;
}

} // namespace display_test
