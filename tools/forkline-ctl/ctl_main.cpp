// forkline-ctl [--pid N] COMMAND ARGS...: sends one command to a Forkline process's
// automation socket and prints its answer, or runs one of the dialog commands (status, ports,
// run, stop) made of several. Arguments that hold spaces, quotes or backslashes (or are
// empty) are sent in double quotes with \" and \\ escaped; a relative screenshot file is made
// absolute, since the process may run in another folder.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "automation_client.h"
#include "dialog_commands.h"
#include "json_commands.h"

namespace {

// Writes to standard output in the form that IsFailure recognises, so a local failure reads like a
// failed answer.
int Fail(const std::string& reason) {
    printf("error: %s\n", reason.c_str());
    return 1;
}

int Usage() {
    return Fail("usage: forkline-ctl [--pid N] COMMAND ARGS... (forkline-ctl --help lists them)");
}

int Help() {
    puts("usage: forkline-ctl [--pid N] COMMAND ARGS...\n"
         "  status [--json]            running or not, input, baud rate, outputs, published\n"
         "                             ports and any open message box; --json: one JSON\n"
         "                             object, exit status 0 running, 3 not running\n"
         "  ports [--json]             the input ports, candidate and chosen outputs\n"
         "  run --input TEXT --baud RATE --outputs COM3:,COM4: [--timeout SECONDS]\n"
         "                             choose, add, press START and wait until the run is up\n"
         "                             or a message box says why not (read out, dismissed)\n"
         "  stop                       press STOP and wait until the run has ended\n"
         "  windows                    top-level windows of the process\n"
         "  controls [TITLE]           controls of the foreground window, or of the visible\n"
         "                             one whose title contains TITLE\n"
         "  tap X Y                    a stylus tap at a screen pixel\n"
         "  tap-control ID [TITLE]     a tap at the centre of control ID\n"
         "  choose ID TEXT [TITLE]     open combo box or list box ID and tap its item TEXT\n"
         "  type TEXT                  keystrokes to the focused control\n"
         "  key NAME                   Enter, Escape, Tab, Up, Down or Backspace\n"
         "  tray                       the notification icons\n"
         "  tap-tray ID                a tap on a notification icon\n"
         "  screenshot FILE            the screen as PNG\n"
         "  debug [N]                  the last N debug-output lines\n"
         "  state                      the status board: inputs and network services\n"
         "  post HWND MSG WPARAM LPARAM  a plain message to a window of the process\n"
         "Without --pid the only running process is used.");
    return 0;
}

int PrintAnswer(const std::string& answer) {
    // Written by length, so a zero byte in the answer does not cut it short as printf with %s
    // would.
    fwrite(answer.data(), 1, answer.size(), stdout);
    if (!answer.empty() && answer.back() != '\n') {
        putchar('\n');
    }
    return ctl::IsFailure(answer) ? 1 : 0;
}

using DialogCommand = int (*)(long, const std::vector<std::string>&);

// A name found here is handled in this program and is not sent to the process as a command of that
// name; null means the arguments go out as they are.
DialogCommand FindDialogCommand(const std::string& name) {
    const struct {
        const char* name;
        DialogCommand command;
    } commands[] = {{"status", ctl::ShowStatus},
                    {"ports", ctl::ShowPorts},
                    {"run", ctl::StartRun},
                    {"stop", ctl::StopRun}};
    for (const auto& entry : commands) {
        if (name == entry.name) {
            return entry.command;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0); // each line as it is known, for a long run
    // Leaves out the program name, so the first element is an option or the command.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Answered before any process is looked for, so help works when none is running.
    if (arguments.size() == 1 && arguments[0] == "--help") {
        return Help();
    }
    // Zero stands for "no --pid given"; ParseProcessId refuses 0, so the option cannot produce it.
    long process = 0;
    // The option counts only in front of the command; further back, "--pid" is an ordinary
    // argument of that command.
    if (!arguments.empty() && arguments[0] == "--pid") {
        if (arguments.size() < 2 || !ctl::ParseProcessId(arguments[1], process)) {
            return Usage();
        }
        // Both words go, so that arguments[0] is the command from here on. AsksForJson and
        // FindDialogCommand depend on that.
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.empty()) {
        return Usage();
    }
    // A caller who asked for JSON gets JSON even when no process can be chosen. This has to follow
    // the removal of --pid, since AsksForJson expects exactly two arguments.
    const auto fail = ctl::AsksForJson(arguments) ? ctl::FailAsJson : Fail;
    // With --pid the socket folder is not scanned, so a process that is gone shows up only when
    // the command tries to connect.
    if (process == 0) {
        std::vector<long> live = ctl::LiveProcesses();
        if (live.empty()) {
            return fail("no Forkline process is running (in " + ctl::RuntimeFolder() + ")");
        }
        // With several processes nothing is sent: the command might tap or type in the wrong one.
        // The ids are listed for the next try, as in "--pid: 120 345".
        if (live.size() > 1) {
            std::string list;
            for (long candidate : live) {
                list += " " + std::to_string(candidate);
            }
            return fail("several Forkline processes run, choose one with --pid:" + list);
        }
        process = live.front();
    }
    if (DialogCommand command = FindDialogCommand(arguments[0]); command != nullptr) {
        // The command's own name is dropped, so "status --json" arrives as the single argument
        // "--json".
        return command(process, {arguments.begin() + 1, arguments.end()});
    }
    std::string answer;
    // Plain Fail is enough from here on: the JSON forms are status and ports, and
    // FindDialogCommand has already taken both.
    switch (ctl::Ask(process, arguments, answer)) {
    case ctl::Asked::Unreachable:
        // The reason is the errno that Connect left, such as a missing socket file or a refused
        // connection.
        return Fail("cannot reach process " + std::to_string(process) + ": " + strerror(errno));
    case ctl::Asked::NoAnswer:
        return Fail("no answer from process " + std::to_string(process));
    case ctl::Asked::Answered:
        break;
    }
    return PrintAnswer(answer);
}
