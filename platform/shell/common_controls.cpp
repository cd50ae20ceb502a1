// InitCommonControls: the built-in controls are always there, so there is nothing to load.
#include <commctrl.h>

WINBASEAPI void WINAPI InitCommonControls(void) {}
