// The program run in-process: WinMain on a thread of its own against the test's device, its
// main dialog driven through the platform's window API from the test thread.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

namespace program_test {

// A built-in serial driver's key under \Drivers\BuiltIn, as the device lists them.
struct BuiltInPort {
    std::u16string keyName;
    bool hasIndex;
    DWORD index;
    std::u16string friendlyName; // empty: no FriendlyName value
};

void AddBuiltInPorts(const std::vector<BuiltInPort>& ports);

// The first top-level window with exactly this title, or null.
HWND FindWindowTitled(const std::u16string& title);
// The first top-level window whose title contains this text, or null.
HWND FindWindowContaining(const std::u16string& text);

class Program {
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts WinMain and waits for its main dialog.
    void Start();
    // Runs one more WinMain, as a second copy of the program would, and returns its result.
    static int RunAnotherCopy();
    // WinMain's result once it has returned (or -1 when it did not return in time).
    int AwaitExit();

    HWND Dialog() const { return dialog_; }
    HWND Control(int id) const { return GetDlgItem(dialog_, id); }

    // A command handled by the dialog thread before this returns.
    LRESULT Command(int id, WORD code = 0);
    // A command posted to the dialog, for commands that show a message box.
    void PostCommand(int id);

    std::u16string Text(int id) const;
    std::vector<std::u16string> Items(int id) const;
    LRESULT Selection(int id) const;
    void Select(int id, int position);
    bool Enabled(int id) const { return IsWindowEnabled(Control(id)) != FALSE; }

private:
    HANDLE thread_ = nullptr;
    HWND dialog_ = nullptr;
};

} // namespace program_test
