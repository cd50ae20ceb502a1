// Helper process for the debug output tests: writes a few debug lines as the program does
// (one of them in two calls, its line feed alone) and ends.
#include <windows.h>

int main() {
    OutputDebugStringW(u"RelayThreadMain started\n");
    OutputDebugStringW(u"COM1: NMEA simulator");
    OutputDebugStringW(u"\n");
    OutputDebugStringW(u"Fallo ActivateDeviceEx \u00f1\n");
    return 0;
}
