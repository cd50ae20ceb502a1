/*
 * Stores one hook and runs it on the first call that needs devices, while concurrent callers wait
 * in call_once until it has finished.
 */
#include "devices/first_use.h"

#include <atomic>
#include <mutex>

#include <winbase.h>

namespace platform::devices {
namespace {

std::atomic<FirstUseHook> installedHook{nullptr};

} // namespace

void SetFirstUseHook(FirstUseHook hook) {
    installedHook.store(hook);
}

void EnsureDeviceReady() {
    static std::once_flag ran;
    DWORD error = GetLastError();
    std::call_once(ran, [] {
        // A run that finds no hook still counts, so one installed later never runs; if the hook
        // throws, the next caller tries again.
        if (FirstUseHook hook = installedHook.load()) {
            hook();
        }
    });
    SetLastError(error);
}

} // namespace platform::devices
