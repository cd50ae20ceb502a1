// X errors and a lost X connection, for the screen window. Xlib's own handlers print and
// call exit() on whichever thread met the error, in the middle of the window's event loop,
// whose end the shutdown then waits for. These handlers note the trouble instead, and the
// event loop ends the program as a close request does.
#pragma once

#include <SDL.h>

namespace platform::display {

// Installs the process's X error and I/O error handlers, and forgets what an earlier window
// met. Call it before SDL opens the display.
void WatchXErrors();

// Lets the process outlive the loss of the X connection that shows `window` (when SDL shows
// it through X at all): Xlib then fails the connection's calls instead of ending the process.
void SurviveXConnectionLoss(SDL_Window* window);

// Whether an X error or the loss of the connection was reported since WatchXErrors.
bool XTroubleSeen();

// Whether the connection was lost: then SDL must not be asked to take its window down (it
// would wait for the server's answer for ever).
bool XConnectionLost();

} // namespace platform::display
