// What went wrong with a host serial device, said once on standard error with the device's
// name and the system's reason: the program's own messages ("Unable to open input port")
// cannot tell a missing device from a busy one or one of another user.
#pragma once

#include <string>

namespace platform::ports {

// The system's reason for `error` (an errno value from opening or using the tty at `path`)
// and what it most likely means for a serial device: missing, not this user's, busy,
// unplugged.
std::string DeviceTroubleReason(int error, const std::string& path);

// Another program holds the device's advisory lock, as serial programs take it.
std::string DeviceLockedReason();

// "forkline: cannot open the serial device PATH: REASON".
void ReportOpenFailure(const std::string& path, const std::string& reason);

// "forkline: the serial device PATH failed: REASON"; `error` 0 is a hang-up (the line read
// its end).
void ReportDeviceFailure(const std::string& path, int error);

} // namespace platform::ports
