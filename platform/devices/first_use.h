// The device's first use: whatever brings the device up (installing drivers, the built-in
// ports) lives above the device manager, which only knows that something must run once
// before the first activation or open.
#pragma once

namespace platform::devices {

using FirstUseHook = void (*)();

// Installed once, while the library loads, by the layer that brings the device up.
void SetFirstUseHook(FirstUseHook hook);

// Runs the hook once per process; every caller returns after it has finished, with its
// last-error code as it was. The hook must use the device manager directly, never the
// device API, or it would wait for itself.
void EnsureDeviceReady();

} // namespace platform::devices
