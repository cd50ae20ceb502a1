// Host hooks of the window system: resource registration and test probes.
#pragma once

#include <stddef.h>

#include "../windef.h"

// Called by a module's generated static constructor (forkline_add_resources) with any
// address inside the module and its compiled .res file. FALSE when the file is malformed.
WINBASEAPI BOOL WINAPI HostRegisterModuleResources(const void* addressInModule, const void* data,
                                                   size_t size);

// The input path of the screen (hit testing, focus, the control's own behaviour), for tests
// and automation. Each returns once the receiving thread has handled the input, or after
// two seconds. `action`: 0 down, 1 move, 2 up.
WINBASEAPI void WINAPI HostInjectStylus(int action, int x, int y);
WINBASEAPI void WINAPI HostInjectTap(int x, int y);
WINBASEAPI void WINAPI HostInjectKey(UINT virtualKey);
WINBASEAPI void WINAPI HostInjectText(LPCWSTR text);

// Where things show on the screen, in screen pixels; FALSE when they do not show.
WINBASEAPI BOOL WINAPI HostGetOkButtonRect(LPRECT rect);
WINBASEAPI BOOL WINAPI HostGetTrayIconRect(HWND owner, UINT id, LPRECT rect);
// An entry of a list box, or of a combo box's open list, as far as it is in view.
WINBASEAPI BOOL WINAPI HostGetListItemRect(HWND control, int item, LPRECT rect);

// An icon's pixels, 0xAARRGGBB rows from the top. Returns the pixel count, copying at most
// `capacity` of them; 0 for an unknown icon.
WINBASEAPI DWORD WINAPI HostGetIconPixels(HICON icon, int* width, int* height, uint32_t* pixels,
                                          DWORD capacity);
// A key of the on-screen keyboard by its label ("5", "Q", "Enter"), while the panel is up.
WINBASEAPI BOOL WINAPI HostGetInputPanelKeyRect(LPCWSTR label, LPRECT rect);

// Stands in for the cross-process window table with two callbacks (tests use it; NULL
// callbacks remove it). `list` fills at most `capacity` records and returns how many it has.
typedef struct {
    HWND handle;
    DWORD processId;
    WCHAR title[260];
} HOST_REMOTE_WINDOW;
typedef DWORD (*HOST_LIST_REMOTE_WINDOWS)(HOST_REMOTE_WINDOW* windows, DWORD capacity,
                                          void* context);
typedef BOOL (*HOST_POST_REMOTE_MESSAGE)(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         void* context);
WINBASEAPI void WINAPI HostSetRemoteWindowCallbacks(HOST_LIST_REMOTE_WINDOWS list,
                                                    HOST_POST_REMOTE_MESSAGE post, void* context);
