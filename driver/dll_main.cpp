// The library entry point. The driver keeps no per-thread state, so it asks not to be
// told about threads.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(static_cast<HMODULE>(module));
    }
    return TRUE;
}
