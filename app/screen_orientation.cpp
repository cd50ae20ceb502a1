/*
 * Compares the screen's width and height afresh on each call, keeping no earlier result.
 */
#include "screen_orientation.h"

#include <windows.h>

int ScreenOrientation() {
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    if (height > width) {
        return 1;
    }
    if (height < width) {
        return -1;
    }
    return 0;
}
