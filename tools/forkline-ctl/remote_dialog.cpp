/*
 * Turns the answers of another process into a snapshot of its dialog, and sends it taps. Requests
 * go through Call, which yields either the answer's lines or an error text. Look combines the
 * window list with each window's controls into a DialogView, whose methods read only that
 * snapshot. After a tap the view is out of date, so a caller has to Look again.
 */
#include "remote_dialog.h"

#include <sstream>

#include "automation_client.h"

namespace ctl {

namespace {

// The splitter's own controls: the main dialog is the window that has them.
constexpr int InputPortBox = 1002;
constexpr int StartStopButton = 1010;
constexpr int OkButton = 1;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string JoinedLines(std::string text) {
    for (char& character : text) {
        if (character == '\n' || character == '\r') {
            character = ' ';
        }
    }
    return text;
}

} // namespace

// Empty entries between bars are kept, so that positions still agree with the "sel" index that
// Text uses: "a||b" gives three items.
std::vector<std::string> DialogView::Items(int id) const {
    std::vector<std::string> items;
    auto control = controls.find(id);
    if (control == controls.end() || control->second.count("items") == 0) {
        return items;
    }
    std::istringstream stream(control->second.at("items"));
    for (std::string item; std::getline(stream, item, '|');) {
        items.push_back(item);
    }
    return items;
}

std::string DialogView::Text(int id) const {
    auto control = controls.find(id);
    if (control == controls.end()) {
        return "";
    }
    const Fields& fields = control->second;
    const std::vector<std::string> items = Items(id);
    // With items "COM1:|COM2:" a "sel" of 1 gives "COM2:". An index outside the list, such as -1,
    // falls through to the control's own text.
    if (fields.count("sel") != 0) {
        const int selected = std::atoi(fields.at("sel").c_str());
        if (selected >= 0 && static_cast<size_t>(selected) < items.size()) {
            return items[static_cast<size_t>(selected)];
        }
    }
    return fields.count("text") != 0 ? fields.at("text") : "";
}

// An unknown button has the text "", so a view without the main dialog counts as not running.
bool DialogView::Running() const {
    return Text(StartStopButton) == "STOP SPLITTER";
}

bool DialogView::Enabled(int id) const {
    auto control = controls.find(id);
    return control != controls.end() && control->second.count("enabled") != 0 &&
           control->second.at("enabled") == "1";
}

// `lines` is set only on success and `error` only on failure; the other one keeps what it held
// before.
bool RemoteDialog::Call(const std::vector<std::string>& arguments, std::vector<std::string>& lines,
                        std::string& error) const {
    std::string answer;
    switch (Ask(process_, arguments, answer)) {
    case Asked::Unreachable:
        error = "cannot reach process " + std::to_string(process_);
        return false;
    case Asked::NoAnswer:
        error = "no answer from process " + std::to_string(process_);
        return false;
    case Asked::Answered:
        break;
    }
    if (IsFailure(answer)) {
        // Drops the first 7 characters of a failure answer, which must be at least that long, as
        // substr throws otherwise. Line breaks at its end have become spaces by now, and the loop
        // trims them.
        error = JoinedLines(answer.substr(7));
        while (!error.empty() && error.back() == ' ') {
            error.pop_back();
        }
        return false;
    }
    lines = Lines(answer);
    return true;
}

bool RemoteDialog::Call(const std::vector<std::string>& arguments, std::string& error) const {
    std::vector<std::string> lines;
    return Call(arguments, lines, error);
}

// Only a failure of the "windows" command sets `unreachable`; a window whose controls cannot be
// listed is just left out of the view.
DialogView RemoteDialog::Look() const {
    DialogView view;
    std::vector<std::string> windows;
    if (!Call({"windows"}, windows, view.unreachable)) {
        return view;
    }
    std::string error;
    bool anyHidden = false;
    for (const std::string& line : windows) {
        Fields window = ParseFields(line);
        if (window["pid"] != std::to_string(process_) || window["class"] != "Dialog") {
            continue;
        }
        if (window["visible"] != "1") {
            anyHidden = true;
            continue;
        }
        // A title finds the topmost visible window that contains it; windows come topmost
        // first, so each title here finds its own window.
        std::vector<std::string> controlLines;
        if (!Call({"controls", window["title"]}, controlLines, error)) {
            continue;
        }
        std::map<int, Fields> controls;
        for (const std::string& controlLine : controlLines) {
            Fields control = ParseFields(controlLine);
            // emplace keeps the first control of an id; later ones with the same id are dropped.
            controls.emplace(std::atoi(control["id"].c_str()), control);
        }
        // Windows are told apart by their controls, not by title: both splitter controls make the
        // main dialog, and failing that an OK button makes a message box.
        if (controls.count(StartStopButton) != 0 && controls.count(InputPortBox) != 0) {
            view.found = true;
            view.title = window["title"];
            view.controls = std::move(controls);
        } else if (controls.count(OkButton) != 0) {
            MessageBox box{window["title"], ""};
            for (const auto& [id, control] : controls) {
                // The map is ordered by id, so the text parts are joined in id order.
                if (control.at("class") == "STATIC" && !control.at("text").empty()) {
                    box.text += (box.text.empty() ? "" : " ") + JoinedLines(control.at("text"));
                }
            }
            view.boxes.push_back(box);
        }
    }
    // With neither a visible main dialog nor a hidden window of class Dialog, `found` and `hidden`
    // are both false.
    view.hidden = !view.found && anyHidden;
    return view;
}

bool RemoteDialog::DismissTopBox(const MessageBox& box, std::string& error) const {
    return Call({"tap-control", std::to_string(OkButton), box.caption}, error);
}

// Success means that the tap was accepted, not that the dialog is already on the screen.
bool RemoteDialog::ShowHiddenDialog(std::string& error) const {
    std::vector<std::string> icons;
    if (!Call({"tray"}, icons, error)) {
        return false;
    }
    if (icons.empty()) {
        error = "the dialog is hidden and there is no notification icon to bring it back";
        return false;
    }
    return Call({"tap-tray", ParseFields(icons.front())["id"]}, error);
}

} // namespace ctl
