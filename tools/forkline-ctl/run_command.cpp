// forkline-ctl run --input TEXT --baud RATE --outputs COM3:,COM4: [--timeout SECONDS]: the
// input chosen (or typed, as a person may type "COM5"), the baud rate chosen, the output
// list made the given one with Add and Delete, START pressed; then it waits until the run is
// up or a message box says why not.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "dialog_commands.h"
#include "dialog_steps.h"

namespace ctl {

namespace {

struct RunRequest {
    std::string input;
    std::string baud;
    std::vector<std::string> outputs; // "COM3:", in the order given
    int timeoutSeconds = DefaultWaitSeconds;
};

// "COM3", "com3:" and "COM3:" all name output COM3:.
std::string PortName(std::string text) {
    for (char& character : text) {
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    return !text.empty() && text.back() != ':' ? text + ":" : text;
}

bool ParseRequest(const std::vector<std::string>& arguments, RunRequest& request,
                  std::string& error) {
    for (size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size()) {
            error = option + " needs a value";
            return false;
        }
        const std::string& value = arguments[i + 1];
        if (option == "--input") {
            request.input = value;
        } else if (option == "--baud") {
            request.baud = value;
        } else if (option == "--outputs") {
            std::istringstream list(value);
            for (std::string port; std::getline(list, port, ',');) {
                if (!port.empty()) {
                    request.outputs.push_back(PortName(port));
                }
            }
        } else if (option == "--timeout") {
            request.timeoutSeconds = std::atoi(value.c_str());
        } else {
            error = "unknown option " + option;
            return false;
        }
    }
    if (request.input.empty() || request.baud.empty() || request.outputs.empty() ||
        request.timeoutSeconds <= 0) {
        error = "usage: forkline-ctl run --input TEXT --baud RATE --outputs COM3:,COM4: "
                "[--timeout SECONDS]";
        return false;
    }
    return true;
}

// The list's entry for TEXT: the entry itself, or the one it starts ("COM1" or "COM1:" for
// "COM1: NMEA simulator"); "" when none.
std::string MatchingItem(const std::vector<std::string>& items, const std::string& text) {
    for (const std::string& item : items) {
        if (item == text) {
            return item;
        }
    }
    const std::string port = PortName(text);
    for (const std::string& item : items) {
        if (item.rfind(port, 0) == 0) {
            return item;
        }
    }
    return "";
}

// Into the input box's edit field, as a person types a port that the list does not offer.
bool TypeInput(const RemoteDialog& dialog, const DialogView& view, const std::string& text,
               std::string& error) {
    std::istringstream rect(view.controls.at(InputPortBox).at("rect"));
    int x = 0, y = 0, width = 0, height = 0;
    char comma = 0;
    rect >> x >> comma >> y >> comma >> width >> comma >> height;
    if (!dialog.Call({"tap", std::to_string(x + width / 3), std::to_string(y + height / 2)},
                     error)) {
        return false;
    }
    for (size_t i = view.Text(InputPortBox).size() + 1; i > 0; --i) {
        if (!dialog.Call({"key", "Backspace"}, error)) {
            return false;
        }
    }
    return dialog.Call({"type", text}, error);
}

bool ChooseInputAndBaud(const RemoteDialog& dialog, const DialogView& view,
                        const RunRequest& request, std::string& error) {
    const std::string input = MatchingItem(view.Items(InputPortBox), request.input);
    const bool chosen =
        input.empty()
            ? TypeInput(dialog, view, request.input, error)
            : dialog.Call({"choose", std::to_string(InputPortBox), input, view.title}, error);
    if (!chosen) {
        return false;
    }
    const std::vector<std::string> rates = view.Items(BaudRateBox);
    if (std::find(rates.begin(), rates.end(), request.baud) == rates.end()) {
        error =
            "the dialog offers no baud rate " + request.baud + " (it offers " + Joined(rates) + ")";
        return false;
    }
    return dialog.Call({"choose", std::to_string(BaudRateBox), request.baud, view.title}, error);
}

// Deletes the outputs not asked for and adds the missing ones, as the buttons do.
bool MakeOutputList(const RemoteDialog& dialog, const RunRequest& request, std::string& error) {
    DialogView view = dialog.Look();
    const std::string& title = view.title;
    for (const std::string& port : view.Items(OutputList)) {
        if (std::find(request.outputs.begin(), request.outputs.end(), port) ==
                request.outputs.end() &&
            !(dialog.Call({"choose", std::to_string(OutputList), port, title}, error) &&
              dialog.Call({"tap-control", std::to_string(DeleteButton), title}, error))) {
            return false;
        }
    }
    view = dialog.Look();
    const std::vector<std::string> present = view.Items(OutputList);
    const std::vector<std::string> offered = view.Items(CandidateBox);
    for (const std::string& port : request.outputs) {
        if (std::find(present.begin(), present.end(), port) != present.end()) {
            continue;
        }
        if (std::find(offered.begin(), offered.end(), port) == offered.end()) {
            error = "the dialog offers no output " + port + " (it offers " + Joined(offered) + ")";
            return false;
        }
        if (!dialog.Call({"choose", std::to_string(CandidateBox), port, title}, error) ||
            !dialog.Call({"tap-control", std::to_string(AddButton), title}, error)) {
            return false;
        }
    }
    return true;
}

// Why a run on a typed input failed, when the dialog lists no such port: "Unable to open
// input port" alone does not tell a typing slip (or a receiver not yet there) from a fault.
std::string NotListedNote(const std::vector<std::string>& listed, const std::string& input) {
    if (!MatchingItem(listed, input).empty()) {
        return "";
    }
    std::string ports;
    for (const std::string& item : listed) {
        ports += (ports.empty() ? "" : ", ") + item;
    }
    return " (" + input +
           " is none of the dialog's input ports: " + (ports.empty() ? "it lists none" : ports) +
           ")";
}

bool StartedOrSettled(const DialogView& view) {
    return !view.boxes.empty() || (view.found && view.Enabled(StartStopButton));
}

} // namespace

int StartRun(long process, const std::vector<std::string>& arguments) {
    RunRequest request;
    std::string error;
    if (!ParseRequest(arguments, request, error)) {
        return Fail(error);
    }
    RemoteDialog dialog(process);
    DialogView view;
    if (!ShownDialog(dialog, view, error)) {
        return Fail(error);
    }
    DismissBoxes(dialog, view, "note: an earlier message box");
    if (view.Running()) {
        return Fail("the splitter is already running (forkline-ctl stop ends the run)");
    }
    const std::string notListed = NotListedNote(view.Items(InputPortBox), request.input);
    if (!ChooseInputAndBaud(dialog, view, request, error) ||
        !MakeOutputList(dialog, request, error) ||
        !dialog.Call({"tap-control", std::to_string(StartStopButton), view.title}, error)) {
        return Fail(error);
    }
    // The button is disabled while the run starts; a failing start shows its message first.
    view = LookUntil(dialog, request.timeoutSeconds, StartedOrSettled);
    int messages = 0;
    while (!view.boxes.empty() || (view.found && !view.Enabled(StartStopButton))) {
        messages += DismissBoxes(dialog, view, "message");
        view = LookUntil(dialog, request.timeoutSeconds, StartedOrSettled);
        if (!StartedOrSettled(view)) {
            return Fail("the run neither started nor failed within " +
                        std::to_string(request.timeoutSeconds) + " s");
        }
    }
    if (!view.Running()) {
        return Fail(messages > 0 ? "the splitter did not start" + notListed
                                 : "the splitter did not start "
                                   "(no message said why)" +
                                       notListed);
    }
    const std::vector<std::string> outputs = view.Items(OutputList);
    LookUntil(dialog, 5, [&](const DialogView&) {
        return std::all_of(outputs.begin(), outputs.end(),
                           [](const std::string& port) { return !PublishedPath(port).empty(); });
    });
    std::printf("running: %s at %s baud to %s\n", view.Text(InputPortBox).c_str(),
                view.Text(BaudRateBox).c_str(), Joined(outputs).c_str());
    PrintPublished(outputs, true);
    return messages > 0 ? Fail("the run is up, but the dialog showed the messages above") : 0;
}

} // namespace ctl
