// SIGTERM, SIGINT and SIGHUP end the program the way a close request does: its windows get
// WM_CLOSE, so it stops the relay, removes its notification icon and returns from WinMain,
// and the shutdown then removes every published port.
#pragma once

namespace platform::boot {

// Blocks the three signals in the calling thread, and so in every thread it starts later,
// and watches them through a signalfd on a thread of its own: nothing runs in a signal
// handler. A signal the process was started to ignore is left alone, ignored. A signal that
// comes before the program has a window is kept until it has one.
// Call it from main before any other thread exists; once per process. The watch ends at the
// windows stage of the shutdown.
void EndProgramOnSignals();

} // namespace platform::boot
