// A tiny library for the loader tests. Built three ways: with a DllMain that reports its
// calls in the debug output, with one that refuses to attach, and with none at all.
#include <windows.h>

#define TEST_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
HANDLE attachedAs = nullptr;
}

#if defined(TEST_MODULE_HAS_DLLMAIN)
extern "C" BOOL WINAPI DllMain(HANDLE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        attachedAs = module;
        DisableThreadLibraryCalls(static_cast<HMODULE>(module));
        OutputDebugStringW(TEXT("test module: attach\n"));
#if defined(TEST_MODULE_REFUSES_ATTACH)
        return FALSE;
#endif
    } else if (reason == DLL_PROCESS_DETACH) {
        OutputDebugStringW(TEXT("test module: detach\n"));
    }
    return TRUE;
}
#endif

TEST_MODULE_EXPORT HANDLE TestModule_AttachedAs() {
    return attachedAs;
}
