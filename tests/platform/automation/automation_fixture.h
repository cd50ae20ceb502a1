// A test dialog with one control of each kind the commands reach, and a way to run a
// command line in this process as the automation socket does.
#pragma once

#include <string>
#include <vector>

#include "dialog_fixture.h"

namespace automation_tests {

constexpr WORD ButtonId = 10;
constexpr WORD ComboId = 20;
constexpr WORD EditId = 30;
constexpr WORD ListId = 40;
constexpr int ItemCount = 12; // more than either list shows at once

// "Item 0" ... "Item 11"
std::u16string ItemText(int index);

// The dialog's template; its procedure fills both lists on WM_INITDIALOG.
user_tests::TemplateBuilder TestDialog(const std::u16string& title = u"Test Dialog");
void FillListsOnInit();

// The output lines of one command line.
std::vector<std::string> RunCommandLine(const std::string& line);

bool StartsWith(const std::string& text, const std::string& prefix);

} // namespace automation_tests
