// Linked into every driver library: hands the library's DllMain to the loader while
// LoadLibraryW loads it, the way a C runtime's startup code finds a library's entry point.
#include <windows.h>

#include <host/kernel.h>

// Weak and hidden: a library without a DllMain links fine, and the one found is always
// this library's own.
extern "C" __attribute__((weak, visibility("hidden"))) BOOL WINAPI DllMain(HANDLE module,
                                                                           DWORD reason,
                                                                           LPVOID reserved);

namespace {

__attribute__((constructor)) void RegisterDllMain() {
    if (DllMain != nullptr) {
        HostRegisterDllEntry(DllMain);
    }
}

} // namespace
