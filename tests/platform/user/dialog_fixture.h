// Dialogs for tests: templates built in memory, run modally on a thread of their own, with
// a dialog procedure that records what it was sent.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"

namespace user_tests {

using testing_support::Eventually;

constexpr WORD ButtonAtom = 0x0080;
constexpr WORD EditAtom = 0x0081;
constexpr WORD StaticAtom = 0x0082;
constexpr WORD ListBoxAtom = 0x0083;
constexpr WORD ComboBoxAtom = 0x0085;

// Writes a DIALOG (not DIALOGEX) template with DS_SETFONT.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, short x, short y, short cx, short cy, const std::u16string& title);
    TemplateBuilder& Add(WORD classAtom, DWORD style, short x, short y, short cx, short cy, WORD id,
                         const std::u16string& text = u"");
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words_.data()); }
    size_t Bytes() const { return words_.size() * 2; }

private:
    void Put(WORD value) { words_.push_back(value); }
    void PutDword(DWORD value);
    void PutString(const std::u16string& text);
    void AlignToDword();
    std::vector<WORD> words_;
};

struct Recorded {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::thread::id thread;
};

// What the test dialog's procedure saw, and what it should do.
class DialogRecord {
public:
    static DialogRecord& Instance();
    void Reset();
    void Add(const Recorded& entry);
    std::vector<Recorded> All();
    std::vector<WORD> CommandIds();
    std::vector<std::pair<WORD, WORD>> Commands(); // id, notification
    // Waits until `condition` holds over the record, or the deadline passes.
    bool WaitFor(const std::function<bool(const std::vector<Recorded>&)>& condition,
                 std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Called for every message after it is recorded; its result is the procedure's.
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Recorded> entries_;
};

INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs DialogBoxIndirectParamW on its own thread with RecordingDialogProc.
class DialogThread {
public:
    DialogThread(const TemplateBuilder& dialogTemplate, LPARAM parameter = 0);
    ~DialogThread();
    HWND Dialog() const { return dialog_; }
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }
    // Ends the dialog (from its own thread) and returns DialogBoxIndirectParamW's result.
    INT_PTR Finish(INT_PTR result = 0);
    INT_PTR Join();

private:
    std::thread thread_;
    std::atomic<HWND> dialogHandle_{nullptr};
    HWND dialog_ = nullptr;
    std::atomic<INT_PTR> result_{0};
    bool joined_ = false;
};

// The centre of a window on the screen.
POINT CentreOf(HWND window);
POINT CentreOf(const RECT& rect);
void Tap(HWND window);

} // namespace user_tests
