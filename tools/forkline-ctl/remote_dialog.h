// Forkline's main dialog in another process, seen and driven through the automation commands
// a person's taps go through (windows, controls, choose, tap-control, type, tray).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "answer_fields.h"

namespace ctl {

struct MessageBox {
    std::string caption;
    std::string text; // lines joined with spaces
};

// One look at the process's screen.
struct DialogView {
    bool found = false;  // the main dialog is on the screen
    bool hidden = false; // it is not: the program lives on as a notification icon
    std::string title;   // the main dialog's title
    std::map<int, Fields> controls;
    std::vector<MessageBox> boxes; // open message boxes, the topmost first
    std::string unreachable;       // why the process did not answer; "" when it did

    std::vector<std::string> Items(int id) const;
    std::string Text(int id) const; // an item list's chosen item, else the control's text
    bool Running() const;           // the button reads STOP SPLITTER
    bool Enabled(int id) const;
};

class RemoteDialog {
public:
    explicit RemoteDialog(long process) : process_(process) {}

    // Runs one command; false with `error` set when it failed or got no answer.
    bool Call(const std::vector<std::string>& arguments, std::vector<std::string>& lines,
              std::string& error) const;
    bool Call(const std::vector<std::string>& arguments, std::string& error) const;

    DialogView Look() const;
    // Taps the OK button of the topmost message box.
    bool DismissTopBox(const MessageBox& box, std::string& error) const;
    // Taps the notification icon that brings the dialog back.
    bool ShowHiddenDialog(std::string& error) const;

private:
    long process_;
};

} // namespace ctl
