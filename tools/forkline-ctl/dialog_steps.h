// Steps the dialog commands share: waiting on the screen, message boxes, published ports.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "remote_dialog.h"

namespace ctl {

inline constexpr int InputPortBox = 1002;
inline constexpr int BaudRateBox = 1004;
inline constexpr int OutputList = 1006;
inline constexpr int CandidateBox = 1007;
inline constexpr int AddButton = 1008;
inline constexpr int DeleteButton = 1009;
inline constexpr int StartStopButton = 1010;

inline constexpr int DefaultWaitSeconds = 30;

int Fail(const std::string& reason);
std::string Joined(const std::vector<std::string>& items);

// Where a running program publishes an output port ("COM3:"), or "" when it does not.
std::string PublishedPath(const std::string& port);
// "published: COM3: PATH" for each output that is; with `sayUnpublished` (a run is up, so
// every output should be), "not published: COM4:" for each that is not.
void PrintPublished(const std::vector<std::string>& outputs, bool sayUnpublished);

// Looks until `done` holds for a view, or `seconds` pass; the last view either way.
template <typename Condition>
DialogView LookUntil(const RemoteDialog& dialog, int seconds, Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    DialogView view = dialog.Look();
    while (!done(view) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        view = dialog.Look();
    }
    return view;
}

// How long a command asked right after the program started waits for its dialog.
inline constexpr int StartupWaitSeconds = 10;

// One look at the screen, once the program has shown its dialog (or StartupWaitSeconds
// passed): a program that has only just started has not, which is no answer yet.
DialogView LookOnceStarted(const RemoteDialog& dialog);

// The main dialog on the screen, brought back from the notification area if need be.
bool ShownDialog(const RemoteDialog& dialog, DialogView& view, std::string& error);

// The host's status line of the built-in port that `input` names ("COM1: /dev/ttyUSB0"),
// as fields (device, state, since, reason); empty when it has none.
Fields InputState(const RemoteDialog& dialog, const std::string& input);

// Prints every open message box as "PREFIX: CAPTION says: TEXT" and dismisses it; returns
// how many there were. `view` is the screen afterwards.
int DismissBoxes(const RemoteDialog& dialog, DialogView& view, const char* prefix);

} // namespace ctl
