#include "automation/commands.h"

#include <map>

#include "automation/command_text.h"

namespace platform::automation {
namespace {

using Handler = Output (*)(const Arguments&);

const std::map<std::string, Handler>& Handlers() {
    static const auto* handlers = new std::map<std::string, Handler>{
        {"windows", ListWindows},    {"controls", ListControls},
        {"post", PostToWindow},      {"tap", Tap},
        {"tap-control", TapControl}, {"choose", Choose},
        {"type", TypeText},          {"key", PressKey},
        {"tray", ListTray},          {"tap-tray", TapTray},
        {"screenshot", Screenshot},  {"debug", DebugLines},
        {"state", StateLines},
    };
    return *handlers;
}

} // namespace

Output ErrorLine(const std::string& reason) {
    return {"error: " + reason};
}

Output RunCommand(const std::string& line) {
    std::optional<Arguments> arguments = SplitArguments(line);
    if (!arguments) {
        return ErrorLine("unterminated quote");
    }
    if (arguments->empty()) {
        return ErrorLine("no command");
    }
    auto handler = Handlers().find(arguments->front());
    if (handler == Handlers().end()) {
        return ErrorLine("unknown command: " + arguments->front());
    }
    // "tap 10 20" reaches Tap as the two arguments 10 and 20.
    arguments->erase(arguments->begin());
    return handler->second(*arguments);
}

} // namespace platform::automation
