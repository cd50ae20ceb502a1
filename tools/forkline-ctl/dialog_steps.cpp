#include "dialog_steps.h"

#include <sys/stat.h>

#include <cstdio>

#include "automation_client.h"
#include "status_board.h"

namespace ctl {

int Fail(const std::string& reason) {
    std::printf("error: %s\n", reason.c_str());
    return 1;
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += (text.empty() ? "" : " ") + item;
    }
    return text;
}

// FORKLINE_RUNTIME/COMn.
std::string PublishedPath(const std::string& port) {
    std::string name = port;
    if (!name.empty() && name.back() == ':') {
        name.pop_back();
    }
    const std::string path = RuntimeFolder() + "/" + name;
    // A published port is a link to its pty; anything else there (a folder in the way) is
    // what keeps it from being published.
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode) ? path : "";
}

DialogView LookOnceStarted(const RemoteDialog& dialog) {
    return LookUntil(dialog, StartupWaitSeconds, [](const DialogView& seen) {
        return !seen.starting || !seen.unreachable.empty();
    });
}

bool ShownDialog(const RemoteDialog& dialog, DialogView& view, std::string& error) {
    view = LookOnceStarted(dialog);
    if (!view.unreachable.empty()) {
        error = view.unreachable;
        return false;
    }
    if (view.hidden && dialog.ShowHiddenDialog(error)) {
        view = LookUntil(dialog, 10, [](const DialogView& seen) { return seen.found; });
    }
    if (!view.found) {
        error = error.empty() ? "the main dialog is not on the screen" : error;
        return false;
    }
    return true;
}

// Every open message box is read out and dismissed with its OK button, as a person who read
// it would; a box left open would keep the dialog waiting where nobody sees it.
int DismissBoxes(const RemoteDialog& dialog, DialogView& view, const char* prefix) {
    int dismissed = 0;
    for (int round = 0; round < 10 && !view.boxes.empty(); ++round) {
        const MessageBox box = view.boxes.front();
        std::printf("%s: %s says: %s\n", prefix, box.caption.c_str(), box.text.c_str());
        std::string error;
        dialog.DismissTopBox(box, error);
        ++dismissed;
        view = LookUntil(dialog, 5, [&](const DialogView& seen) {
            return seen.boxes.empty() || seen.boxes.front().text != box.text;
        });
    }
    return dismissed;
}

Fields InputState(const RemoteDialog& dialog, const std::string& input) {
    const std::string port = input.substr(0, input.find(':'));
    std::vector<std::string> lines;
    std::string error;
    if (port.empty() || !dialog.Call({"state"}, lines, error)) {
        return {};
    }
    for (const BoardLine& line : ParseBoard(lines)) {
        if (line.kind == "input" && line.port == port) {
            return line.fields;
        }
    }
    return {};
}

void PrintPublished(const std::vector<std::string>& outputs, bool sayUnpublished) {
    for (const std::string& port : outputs) {
        const std::string path = PublishedPath(port);
        if (!path.empty()) {
            std::printf("published: %s %s\n", port.c_str(), path.c_str());
        } else if (sayUnpublished) {
            std::printf("not published: %s (the program's standard error says why)\n",
                        port.c_str());
        }
    }
}

} // namespace ctl
