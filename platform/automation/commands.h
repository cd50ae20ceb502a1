// The automation commands: one command line in, its output lines out. A failure is one line
// that starts with "error: ".
#pragma once

#include <string>
#include <vector>

namespace platform::automation {

using Output = std::vector<std::string>;
using Arguments = std::vector<std::string>;

Output RunCommand(const std::string& line);

Output ErrorLine(const std::string& reason);

// The groups of commands; `arguments` excludes the command's name.
Output ListWindows(const Arguments& arguments);
Output ListControls(const Arguments& arguments);
Output PostToWindow(const Arguments& arguments);
Output Tap(const Arguments& arguments);
Output TapControl(const Arguments& arguments);
Output Choose(const Arguments& arguments);
Output TypeText(const Arguments& arguments);
Output PressKey(const Arguments& arguments);
Output ListTray(const Arguments& arguments);
Output TapTray(const Arguments& arguments);
Output Screenshot(const Arguments& arguments);
Output DebugLines(const Arguments& arguments);
Output StateLines(const Arguments& arguments);

} // namespace platform::automation
