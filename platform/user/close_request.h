// A request from the host to end the program the way closing its windows would: the host
// window's close button, a signal from the host's process tools.
#pragma once

#include <cstddef>

namespace platform::user {

// Posts WM_CLOSE to every top-level window of this process, hidden ones too, so a program
// that lives on as a notification icon hears it, and every open message box is dismissed on
// the way. From then on a message box ends as soon as it is asked for: nobody is left to
// answer it, and one that waited would keep the program from ending.
// Returns how many windows other than message boxes it posted to: 0 while the program has
// no window (yet) that could end it.
size_t RequestProgramClose();

// Whether the program has been asked to close.
bool ProgramCloseRequested();

} // namespace platform::user
