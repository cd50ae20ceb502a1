/*
 * Prints the main dialog's state as text lines, and ends a run by tapping the dialog's own button.
 * The two reports take a single look at the screen, while StopRun brings the dialog up, clears
 * message boxes, taps, and looks again until the outcome shows. Arguments are checked before the
 * process is contacted, and a view's unreachable reason ends a command before its other members
 * are used.
 */
#include "dialog_commands.h"

#include <cstdio>

#include "automation_client.h"
#include "dialog_steps.h"
#include "json_commands.h"
#include "remote_dialog.h"

namespace ctl {

int ShowStatus(long process, const std::vector<std::string>& arguments) {
    if (arguments == std::vector<std::string>{"--json"}) {
        return ShowStatusJson(process);
    }
    if (!arguments.empty()) {
        return Fail("usage: forkline-ctl status [--json]");
    }
    RemoteDialog dialog(process);
    const DialogView view = dialog.Look();
    if (!view.unreachable.empty()) {
        return Fail(view.unreachable);
    }
    std::printf("process: %ld\n", process);
    // A missing dialog is a valid status, not a failure: the exit status stays 0 and message boxes
    // are still listed.
    if (!view.found) {
        std::printf("dialog: %s\n", view.hidden ? "hidden (a notification icon only)" : "none");
    } else {
        std::printf("running: %s\n", view.Running() ? "yes" : "no");
        std::printf("input: %s\n", view.Text(InputPortBox).c_str());
        std::printf("baud: %s\n", view.Text(BaudRateBox).c_str());
        std::printf("outputs: %s\n", Joined(view.Items(OutputList)).c_str());
        PrintPublished(view.Items(OutputList), view.Running());
    }
    for (const MessageBox& box : view.boxes) {
        std::printf("message box: %s says: %s\n", box.caption.c_str(), box.text.c_str());
    }
    return 0;
}

int ShowPorts(long process, const std::vector<std::string>& arguments) {
    if (arguments == std::vector<std::string>{"--json"}) {
        return ShowPortsJson(process);
    }
    if (!arguments.empty()) {
        return Fail("usage: forkline-ctl ports [--json]");
    }
    const DialogView view = RemoteDialog(process).Look();
    if (!view.unreachable.empty()) {
        return Fail(view.unreachable);
    }
    // The port lists exist only in the dialog, so unlike ShowStatus this has nothing to report
    // without it.
    if (!view.found) {
        return Fail(view.hidden ? "the main dialog is hidden (forkline-ctl run brings it back)"
                                : "the main dialog is not on the screen");
    }
    for (const std::string& item : view.Items(InputPortBox)) {
        std::printf("input: %s\n", item.c_str());
    }
    for (const std::string& item : view.Items(CandidateBox)) {
        std::printf("candidate: %s\n", item.c_str());
    }
    for (const std::string& item : view.Items(OutputList)) {
        std::printf("output: %s\n", item.c_str());
    }
    return 0;
}

int StopRun(long process, const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        return Fail("usage: forkline-ctl stop");
    }
    RemoteDialog dialog(process);
    DialogView view;
    std::string error;
    if (!ShownDialog(dialog, view, error)) {
        return Fail(error);
    }
    // These boxes were open before the stop, hence "note". DismissBoxes also refreshes the view,
    // so the test below sees the current screen.
    DismissBoxes(dialog, view, "note");
    // One button both starts and stops, so tapping it now would start a run.
    if (!view.Running()) {
        std::printf("stopped: the splitter was not running\n");
        return 0;
    }
    if (!dialog.Call({"tap-control", std::to_string(StartStopButton), view.title}, error)) {
        return Fail(error);
    }
    // A message box ends the wait early. Otherwise the run must be over and the button enabled
    // again, which shows that the dialog has finished stopping.
    view = LookUntil(dialog, DefaultWaitSeconds, [](const DialogView& seen) {
        return !seen.boxes.empty() || (!seen.Running() && seen.Enabled(StartStopButton));
    });
    // DismissBoxes comes first so that boxes are read out in any case. Any box, or a run still up
    // when the wait is over, counts as a failed stop.
    if (DismissBoxes(dialog, view, "message") > 0 || view.Running()) {
        return Fail("the splitter did not stop cleanly");
    }
    std::printf("stopped\n");
    return 0;
}

} // namespace ctl
