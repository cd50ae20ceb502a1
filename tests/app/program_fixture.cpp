/*
 * Runs WinMain on a second thread of the test process and drives its dialog from the test thread
 * with window messages. Start polls the top-level windows for the dialog's title and keeps the
 * handle that the control methods use, so it has to come before them. A run ends through AwaitExit
 * or the destructor; a successful AwaitExit clears both handles, which leaves the destructor
 * nothing to do.
 */
#include "program_fixture.h"

#include "app_state.h"
#include "resource.h"
#include "support/product/product_test.h"
#include "win_main.h"

namespace program_test {

namespace {

// Milliseconds, applied to each wait on a program thread separately.
const DWORD WaitLimit = 20000;
const WCHAR MainDialogTitle[] = TEXT("Forkline V1.30");

DWORD WINAPI RunProgram(LPVOID) {
    return static_cast<DWORD>(WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW));
}

struct Search {
    const WCHAR* title;
    bool exact;
    HWND found;
};

// Returning FALSE ends the enumeration, so the first match wins. The Search lives on
// FindTopLevel's stack, which is enough because EnumWindows calls back before it returns.
BOOL CALLBACK MatchTitle(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    WCHAR title[260] = {};
    GetWindowTextW(window, title, 259);
    bool match =
        search->exact ? wcscmp(title, search->title) == 0 : wcsstr(title, search->title) != nullptr;
    if (match) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindTopLevel(const WCHAR* title, bool exact) {
    Search search{title, exact, nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void SetText(HKEY key, const WCHAR* name, const std::u16string& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

} // namespace

HWND FindWindowTitled(const std::u16string& title) {
    return FindTopLevel(title.c_str(), true);
}

HWND FindWindowContaining(const std::u16string& text) {
    return FindTopLevel(text.c_str(), false);
}

// An entry with hasIndex false gets no Index value at all, rather than an Index of zero.
void AddBuiltInPorts(const std::vector<BuiltInPort>& ports) {
    // The device boots on the first use of its device manager and rebuilds \Drivers\BuiltIn
    // then; boot it first so these keys stay.
    ActivateDeviceEx(TEXT("Drivers\\NoSuchDevice"), nullptr, 0, nullptr);
    for (const BuiltInPort& port : ports) {
        std::u16string path = u"\\Drivers\\BuiltIn\\" + port.keyName;
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, 0, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        SetText(key, TEXT("Prefix"), u"COM");
        if (!port.friendlyName.empty()) {
            SetText(key, TEXT("FriendlyName"), port.friendlyName);
        }
        if (port.hasIndex) {
            RegSetValueExW(key, TEXT("Index"), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&port.index), sizeof(port.index));
        }
        RegCloseKey(key);
    }
}

// The window may already be gone while the thread handle is still held, hence the IsWindow check.
// The close is posted, so only the thread wait, with its limit, can hold up the test.
Program::~Program() {
    if (thread_ != nullptr) {
        if (dialog_ != nullptr && IsWindow(dialog_)) {
            PostMessageW(dialog_, WM_CLOSE, 0, 0);
        }
        WaitForSingleObject(thread_, WaitLimit);
        CloseHandle(thread_);
    }
}

void Program::Start() {
    thread_ = CreateThread(nullptr, 0, RunProgram, nullptr, 0, nullptr);
    ASSERT_NE(thread_, nullptr);
    ASSERT_TRUE(product_test::Eventually([&] {
        // The dialog exists before it is shown, so the poll also asks for visibility.
        dialog_ = FindTopLevel(MainDialogTitle, true);
        return dialog_ != nullptr && IsWindowVisible(dialog_);
    }));
}

int Program::RunAnotherCopy() {
    HANDLE copy = CreateThread(nullptr, 0, RunProgram, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(copy, WaitLimit), WAIT_OBJECT_0);
    // Stays the result when the copy is still running after the wait.
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(copy, &code);
    CloseHandle(copy);
    return static_cast<int>(code);
}

int Program::AwaitExit() {
    if (WaitForSingleObject(thread_, WaitLimit) != WAIT_OBJECT_0) {
        // Both handles are kept on a timeout, so the destructor can still ask for a close and wait
        // again.
        return -1;
    }
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(thread_, &code);
    CloseHandle(thread_);
    thread_ = nullptr;
    dialog_ = nullptr;
    return static_cast<int>(code);
}

LRESULT Program::Command(int id, WORD code) {
    // Sending across threads blocks until the dialog procedure returns; a command that opens a
    // modal box would hold the test here, so PostCommand exists for those.
    return SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, code),
                        reinterpret_cast<LPARAM>(Control(id)));
}

void Program::PostCommand(int id) {
    PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Control(id)));
}

std::u16string Program::Text(int id) const {
    WCHAR text[260] = {};
    GetWindowTextW(Control(id), text, 260);
    return text;
}

std::vector<std::u16string> Program::Items(int id) const {
    HWND control = Control(id);
    // List boxes and combo boxes use different message numbers. Every id other than the output
    // list is read as a combo box.
    const bool listBox = id == IDC_OUTPUT_LIST;
    const UINT countMessage = listBox ? LB_GETCOUNT : CB_GETCOUNT;
    const UINT textMessage = listBox ? LB_GETTEXT : CB_GETLBTEXT;
    std::vector<std::u16string> items;
    LRESULT count = SendMessageW(control, countMessage, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR text[260] = {};
        SendMessageW(control, textMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

LRESULT Program::Selection(int id) const {
    LRESULT combo = SendMessageW(Control(id), CB_GETCURSEL, 0, 0);
    return combo;
}

void Program::Select(int id, int position) {
    // Position -1 clears the selection. CB_SETCURSEL sends no selection-change notice to the
    // dialog.
    SendMessageW(Control(id), CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

} // namespace program_test
