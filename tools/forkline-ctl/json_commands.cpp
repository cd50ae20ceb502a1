/*
 * Builds the JSON forms of status and ports from two sources: the dialog as seen on the screen and
 * the board lines that the state command returns. ShowStatusJson and ShowPortsJson fetch the view,
 * then the board, and hand both to StatusJson and PortsJson, which send no commands themselves.
 * What only the dialog can tell becomes null when it is not found, so "unknown" stays distinct
 * from an empty list. RunIsUp decides both the running member and the exit status, so the two
 * agree.
 */
#include "json_commands.h"

#include <cctype>
#include <cstdio>

#include "dialog_steps.h"

namespace ctl {

namespace {

// Board fields that are counts; every other field is text.
bool IsCountField(const std::string& name) {
    return name == "clients" || name == "dropped";
}

// The device name of a port as the dialog and forkline-ctl run write it: "COM3:".
std::string DeviceName(std::string port) {
    for (char& character : port) {
        // The cast matters because toupper is undefined for a negative char.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    // "com3" becomes "COM3:" and "COM3:" stays as it is. An empty port stays empty instead of
    // turning into a lone colon.
    return !port.empty() && port.back() != ':' ? port + ":" : port;
}

// "COM1:" for the input box's "COM1: NMEA simulator", or a port typed as "com1".
std::string InputDeviceName(const std::string& text) {
    // Without a blank, find gives npos and substr keeps the whole text, which covers a bare
    // "com1".
    return DeviceName(text.substr(0, text.find(' ')));
}

// Undoes the colon that DeviceName adds, "COM1:" to "COM1", because FindBoardLine compares ports
// exactly.
std::string BoardPortOf(const std::string& deviceName) {
    return !deviceName.empty() && deviceName.back() == ':'
               ? deviceName.substr(0, deviceName.size() - 1)
               : deviceName;
}

void SetBoardFields(Json& object, const Fields& fields) {
    // Fields is a sorted map, so the members are set in order of name, not in the order of the
    // board's line.
    for (const auto& [name, value] : fields) {
        object.Set(name, IsCountField(name) ? Json::CountOrString(value) : Json::String(value));
    }
}

// An empty port matches any line of the kind, and the first match wins. The result points into the
// board, so it is valid only while that vector lives unchanged; null means no match.
const BoardLine* FindBoardLine(const std::vector<BoardLine>& board, const std::string& kind,
                               const std::string& port) {
    for (const BoardLine& line : board) {
        if (line.kind == kind && (port.empty() || line.port == port)) {
            return &line;
        }
    }
    return nullptr;
}

const char* DialogState(const DialogView& view) {
    return view.found ? "shown" : view.hidden ? "hidden" : "none";
}

// The input as the dialog shows it, with its state from the board. Without a board line the
// port is closed when no run is up, and its state unknown (null) when one is.
Json InputJson(const DialogView& view, const std::vector<BoardLine>& board, bool running) {
    const std::string name = view.found ? view.Text(InputPortBox) : "";
    // Hidden, the dialog shows no input: the run's input is the one the board has.
    const BoardLine* line = nullptr;
    if (!view.found) {
        line = FindBoardLine(board, "input", "");
    } else if (!name.empty()) {
        line = FindBoardLine(board, "input", BoardPortOf(InputDeviceName(name)));
    }
    // Null covers two cases: a shown dialog with no input chosen, and no dialog together with no
    // input line on the board.
    if (name.empty() && line == nullptr) {
        return Json::Null();
    }
    Json input = Json::Object();
    input.Set("name", Json::StringOrNull(name));
    // The board's port is preferred because without the dialog the name is empty and only the line
    // knows it.
    input.Set("port",
              Json::String(line != nullptr ? DeviceName(line->port) : InputDeviceName(name)));
    // A fallback for when the board has no line; it is set before the board's fields, which can
    // carry a state of their own.
    input.Set("state", running ? Json::Null() : Json::String("closed"));
    if (line != nullptr) {
        SetBoardFields(input, line->fields);
    }
    return input;
}

// Null means the outputs cannot be seen, an empty array that the dialog is shown and has none. The
// lookup maps a port to its path, or to an empty text when it is not published.
Json OutputsJson(const DialogView& view, PublishedLookup published) {
    if (!view.found) {
        return Json::Null();
    }
    Json outputs = Json::Array();
    for (const std::string& port : view.Items(OutputList)) {
        Json output = Json::Object();
        output.Set("port", Json::String(port));
        output.Set("published", Json::StringOrNull(published(port)));
        outputs.Add(std::move(output));
    }
    return outputs;
}

// The network services the board lists, each kind an array (empty when there are none).
void SetServices(Json& status, const std::vector<BoardLine>& board) {
    // All three members are set even when the board is empty, so a reader need not test whether
    // they exist.
    for (const char* kind : {"tcp", "udp", "mqtt"}) {
        Json services = Json::Array();
        for (const BoardLine& line : board) {
            if (line.kind == kind) {
                Json service = Json::Object();
                service.Set("port", Json::StringOrNull(DeviceName(line.port)));
                SetBoardFields(service, line.fields);
                services.Add(std::move(service));
            }
        }
        status.Set(kind, std::move(services));
    }
}

// Does not depend on the main dialog being found: a box can be open without it, and no boxes give
// an empty array.
Json MessageBoxesJson(const DialogView& view) {
    Json boxes = Json::Array();
    for (const MessageBox& box : view.boxes) {
        Json entry = Json::Object();
        entry.Set("caption", Json::String(box.caption));
        entry.Set("text", Json::String(box.text));
        boxes.Add(std::move(entry));
    }
    return boxes;
}

// Keeps the same distinction as OutputsJson: null without a dialog, an empty array for an empty
// list.
Json ItemsJson(const DialogView& view, int id) {
    if (!view.found) {
        return Json::Null();
    }
    Json items = Json::Array();
    for (const std::string& item : view.Items(id)) {
        items.Add(Json::String(item));
    }
    return items;
}

// The board, or none when the program keeps none (it answers `state` with an error).
std::vector<BoardLine> ReadBoard(const RemoteDialog& dialog) {
    std::vector<std::string> lines;
    std::string error;
    if (!dialog.Call({"state"}, lines, error)) {
        return {};
    }
    return ParseBoard(lines);
}

// The exit status tells a script whether a run is up without parsing the text. NotRunningExitCode
// is not an error; failures go through FailAsJson and return 1.
int PrintJson(const Json& json, bool running) {
    std::printf("%s\n", json.Text().c_str());
    return running ? 0 : NotRunningExitCode;
}

} // namespace

// A visible dialog has the last word. Without one, an input line on the board is the sign of a
// run.
bool RunIsUp(const DialogView& view, const std::vector<BoardLine>& board) {
    return view.found ? view.Running() : FindBoardLine(board, "input", "") != nullptr;
}

Json StatusJson(long process, const DialogView& view, const std::vector<BoardLine>& board,
                PublishedLookup published) {
    const bool running = RunIsUp(view, board);
    Json status = Json::Object();
    status.Set("process", Json::Number(process));
    status.Set("dialog", Json::String(DialogState(view)));
    status.Set("running", Json::Boolean(running));
    status.Set("input", InputJson(view, board, running));
    // Without a dialog the rate is unknown, and an empty box is treated the same way: both give
    // null.
    const std::string baud = view.found ? view.Text(BaudRateBox) : "";
    status.Set("baud", baud.empty() ? Json::Null() : Json::CountOrString(baud));
    status.Set("outputs", OutputsJson(view, published));
    SetServices(status, board);
    status.Set("message_boxes", MessageBoxesJson(view));
    return status;
}

Json PortsJson(long process, const DialogView& view, const std::vector<BoardLine>& board) {
    Json ports = Json::Object();
    ports.Set("process", Json::Number(process));
    ports.Set("dialog", Json::String(DialogState(view)));
    ports.Set("running", Json::Boolean(RunIsUp(view, board)));
    ports.Set("inputs", ItemsJson(view, InputPortBox));
    ports.Set("candidates", ItemsJson(view, CandidateBox));
    ports.Set("outputs", ItemsJson(view, OutputList));
    return ports;
}

int ShowStatusJson(long process) {
    const RemoteDialog dialog(process);
    const DialogView view = dialog.Look();
    // Checked before ReadBoard, which drops its error and would make an unreachable process look
    // like one without a board.
    if (!view.unreachable.empty()) {
        return FailAsJson(view.unreachable);
    }
    // View and board come from separate requests, so a run that starts or ends in between may show
    // in only one of them.
    const std::vector<BoardLine> board = ReadBoard(dialog);
    return PrintJson(StatusJson(process, view, board, PublishedPath), RunIsUp(view, board));
}

int ShowPortsJson(long process) {
    const RemoteDialog dialog(process);
    const DialogView view = dialog.Look();
    if (!view.unreachable.empty()) {
        return FailAsJson(view.unreachable);
    }
    const std::vector<BoardLine> board = ReadBoard(dialog);
    return PrintJson(PortsJson(process, view, board), RunIsUp(view, board));
}

// Accepts exactly the form that ShowStatus and ShowPorts take as JSON; with a further argument
// they print a plain usage error, and so main must not choose JSON either.
bool AsksForJson(const std::vector<std::string>& arguments) {
    return arguments.size() == 2 && (arguments[0] == "status" || arguments[0] == "ports") &&
           arguments[1] == "--json";
}

// Has the same signature as the plain Fail, since main picks one of the two as a function pointer.
// The exit status is 1 in both.
int FailAsJson(const std::string& reason) {
    std::printf("%s\n", Json::Object().Set("error", Json::String(reason)).Text().c_str());
    return 1;
}

} // namespace ctl
