/*
 * Builds dialog templates in memory, runs them as modal dialogs on threads of their own and logs
 * their messages for the tests. A message passes through FinishingProc to RecordingDialogProc,
 * which stores it in the one shared DialogRecord and then calls the handler a test has set. A test
 * calls Reset, sets its handler if it needs one, and only then creates a DialogThread, whose
 * constructor waits for the dialog to be visible. Finish or the destructor ends the dialog and
 * joins the thread.
 */
#include "dialog_fixture.h"

#include <host/user.h>

namespace user_tests {

TemplateBuilder::TemplateBuilder(DWORD style, short x, short y, short cx, short cy,
                                 const std::u16string& title) {
    // DS_SETFONT is forced because the font size and name written at the end are read only when
    // this style is set.
    PutDword(style | DS_SETFONT);
    PutDword(0);
    Put(0); // item count, counted by Add
    Put(static_cast<WORD>(x));
    Put(static_cast<WORD>(y));
    Put(static_cast<WORD>(cx));
    Put(static_cast<WORD>(cy));
    Put(0); // no menu
    Put(0); // the dialog class
    PutString(title);
    Put(8);
    PutString(u"MS Shell Dlg");
}

TemplateBuilder& TemplateBuilder::Add(WORD classAtom, DWORD style, short x, short y, short cx,
                                      short cy, WORD id, const std::u16string& text) {
    // The system expects each item to start on a DWORD boundary, counted from the start of the
    // template. An odd number of words, say 27, gets one zero word as padding.
    AlignToDword();
    PutDword(style | WS_CHILD);
    PutDword(0);
    Put(static_cast<WORD>(x));
    Put(static_cast<WORD>(y));
    Put(static_cast<WORD>(cx));
    Put(static_cast<WORD>(cy));
    Put(id);
    // 0xFFFF announces that the class follows as an atom and not as a name.
    Put(0xFFFF);
    Put(classAtom);
    PutString(text);
    Put(0); // no creation data
    // The item count is word 4, after two words of style and two of extended style. Without this
    // step the new item would be ignored.
    ++words_[4];
    return *this;
}

void TemplateBuilder::PutDword(DWORD value) {
    // The low word goes first, as in memory: 0x00C80040 becomes 0x0040, 0x00C8.
    Put(static_cast<WORD>(value & 0xFFFF));
    Put(static_cast<WORD>(value >> 16));
}

void TemplateBuilder::PutString(const std::u16string& text) {
    for (char16_t character : text) {
        Put(static_cast<WORD>(character));
    }
    Put(0);
}

void TemplateBuilder::AlignToDword() {
    if (words_.size() % 2 != 0) {
        Put(0);
    }
}

DialogRecord& DialogRecord::Instance() {
    static DialogRecord record;
    return record;
}

// Also drops the handler, so a test must set its own after this call.
void DialogRecord::Reset() {
    std::lock_guard guard(lock_);
    entries_.clear();
    handler = nullptr;
}

void DialogRecord::Add(const Recorded& entry) {
    std::lock_guard guard(lock_);
    entries_.push_back(entry);
    changed_.notify_all();
}

// Returns a copy, so callers can walk through it without the lock while the dialog's thread goes
// on adding entries.
std::vector<Recorded> DialogRecord::All() {
    std::lock_guard guard(lock_);
    return entries_;
}

std::vector<WORD> DialogRecord::CommandIds() {
    std::vector<WORD> ids;
    for (const auto& [id, code] : Commands()) {
        ids.push_back(id);
    }
    return ids;
}

std::vector<std::pair<WORD, WORD>> DialogRecord::Commands() {
    std::vector<std::pair<WORD, WORD>> commands;
    for (const Recorded& entry : All()) {
        if (entry.message == WM_COMMAND) {
            // WM_COMMAND packs two numbers into wParam: 0x000103EA is control 1002 with
            // notification code 1.
            commands.emplace_back(LOWORD(entry.wParam), HIWORD(entry.wParam));
        }
    }
    return commands;
}

bool DialogRecord::WaitFor(const std::function<bool(const std::vector<Recorded>&)>& condition,
                           std::chrono::milliseconds deadline) {
    std::unique_lock held(lock_);
    // The condition runs with the lock held, so it should look only at the list it is given and
    // not call back into the record. The result is false if it still fails at the deadline.
    return changed_.wait_for(held, deadline, [&] { return condition(entries_); });
}

INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogRecord& record = DialogRecord::Instance();
    // Logs before calling the handler, so a message is visible to the test even while its handler
    // blocks, for example in a nested dialog.
    record.Add(Recorded{message, wParam, lParam, std::this_thread::get_id()});
    if (record.handler) {
        return record.handler(dialog, message, wParam, lParam);
    }
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

namespace {

constexpr UINT FinishMessage = WM_APP + 77;

INT_PTR CALLBACK FinishingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == FinishMessage) {
        // The dialog is ended from its own thread, in answer to a posted message. That message is
        // not logged, so it does not show up in a test's record.
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    }
    return RecordingDialogProc(dialog, message, wParam, lParam);
}

} // namespace

DialogThread::DialogThread(const TemplateBuilder& dialogTemplate, LPARAM parameter) {
    // The thread gets its own copy of the template, so it does not depend on the lifetime of the
    // builder, which is often a temporary.
    std::vector<WORD> copy(dialogTemplate.Bytes() / 2);
    std::copy_n(reinterpret_cast<const WORD*>(dialogTemplate.Get()), copy.size(), copy.begin());
    thread_ = std::thread([this, copy, parameter] {
        auto previous = DialogRecord::Instance().handler;
        // Wraps the test's handler to catch the window handle during WM_INITDIALOG, before that
        // handler runs. The wrapper refers to this object and stays installed after the dialog
        // ends, so Reset has to come before the next dialog.
        DialogRecord::Instance().handler = [this, previous](HWND dialog, UINT message,
                                                            WPARAM wParam, LPARAM lParam) {
            if (message == WM_INITDIALOG) {
                dialogHandle_ = dialog;
            }
            return previous ? previous(dialog, message, wParam, lParam)
                            : static_cast<INT_PTR>(message == WM_INITDIALOG);
        };
        result_ = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(copy.data()),
                                          nullptr, FinishingProc, parameter);
    });
    // The handle is known before the window is shown. Waiting for both lets a test read positions
    // and tap right after construction.
    Eventually(
        [this] { return dialogHandle_.load() != nullptr && IsWindowVisible(dialogHandle_); });
    dialog_ = dialogHandle_;
}

DialogThread::~DialogThread() {
    // A std::thread that is still joinable must not be destroyed, as that would terminate the
    // program.
    if (!joined_) {
        Finish();
    }
}

INT_PTR DialogThread::Finish(INT_PTR result) {
    // The dialog may already have ended by itself. Then nothing is posted, and Join returns the
    // result it ended with.
    if (!joined_ && IsWindow(dialog_)) {
        PostMessageW(dialog_, FinishMessage, static_cast<WPARAM>(result), 0);
    }
    return Join();
}

INT_PTR DialogThread::Join() {
    if (!joined_) {
        // The thread stores result_ before it ends, so the value may be read only after this join.
        // Later calls skip the join and return the same result.
        thread_.join();
        joined_ = true;
    }
    return result_;
}

POINT CentreOf(const RECT& rect) {
    // Halves are cut off: edges 10 and 21 give 15. The point lies inside the rectangle unless that
    // is empty.
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

POINT CentreOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return CentreOf(rect);
}

void Tap(HWND window) {
    POINT centre = CentreOf(window);
    HostInjectTap(centre.x, centre.y);
}

} // namespace user_tests
