/*
 * Builds the dialog that the command tests act on, fills its lists and turns the output of a
 * command into lines. TestDialog only describes the controls; the items come from a handler that
 * FillListsOnInit puts into the shared DialogRecord. That handler must be in place before the
 * dialog is created, because WM_INITDIALOG is sent once. RunCommandLine works independently of
 * both and calls the command entry point directly in this process.
 */
#include "automation_fixture.h"

#include <algorithm>

#include <host/automation.h>

namespace automation_tests {

using user_tests::ButtonAtom;
using user_tests::ComboBoxAtom;
using user_tests::DialogRecord;
using user_tests::EditAtom;
using user_tests::ListBoxAtom;

// Widens char by char, which is right because the text is plain ASCII.
std::u16string ItemText(int index) {
    std::string text = "Item " + std::to_string(index);
    return std::u16string(text.begin(), text.end());
}

user_tests::TemplateBuilder TestDialog(const std::u16string& title) {
    user_tests::TemplateBuilder dialog(WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 113, 150, title);
    // BS_DEFPUSHBUTTON makes this the button that Enter presses from another control.
    dialog.Add(ButtonAtom, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 4, 4, 50, 14, ButtonId,
               u"Press");
    dialog.Add(ComboBoxAtom, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 4, 22, 60, 50,
               ComboId);
    dialog.Add(EditAtom, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 4, 40, 60, 12, EditId);
    // Without LBS_NOTIFY the list box would not send the LBN_SELCHANGE that the tests look for.
    dialog.Add(ListBoxAtom, WS_VISIBLE | WS_TABSTOP | WS_BORDER | LBS_NOTIFY | WS_VSCROLL, 4, 58,
               60, 30, ListId);
    return dialog;
}

void FillListsOnInit() {
    DialogRecord::Instance().handler = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
        if (message != WM_INITDIALOG) {
            return FALSE;
        }
        // Neither list has a sort style, so the index of an item equals the number in its text.
        for (int index = 0; index < ItemCount; ++index) {
            std::u16string text = ItemText(index);
            SendDlgItemMessageW(dialog, ComboId, CB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(text.c_str()));
            SendDlgItemMessageW(dialog, ListId, LB_ADDSTRING, 0,
                                reinterpret_cast<LPARAM>(text.c_str()));
        }
        return TRUE;
    };
}

std::vector<std::string> RunCommandLine(const std::string& line) {
    // One call only: commands act, so running one twice to size the buffer would not do.
    std::string output(256 * 1024, '\0');
    size_t length = HostRunAutomationCommand(line.c_str(), output.data(), output.size());
    // The returned length may exceed the buffer, so it is capped at 262143, one less than the size
    // of 262144, which leaves out the terminator.
    output.resize(std::min(length, output.size() - 1));
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Searching backwards from position 0 can match only at the very start, so the rest of the text is
// not scanned.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace automation_tests
