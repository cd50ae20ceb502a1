// The C stdio stream of a device file: reads and writes go straight to the host descriptor,
// and a write the host refuses (a full disk, a file size limit) is said once on standard
// error, since the device program has no other way to tell its user that a file it wrote
// did not reach the disk.
#pragma once

#include <cstdio>
#include <string>

namespace platform::crt {

// A stream over `descriptor` (a regular file at `hostPath`) with the stdio mode `mode`; it
// owns the descriptor from then on. Null with errno set when no stream can be made (the
// descriptor is closed then too).
FILE* OpenDeviceStream(int descriptor, const std::string& hostPath, const char* mode);

// The line that says a device file could not be written, for the stream and for opens that
// the host refused.
void ReportUnwrittenFile(const std::string& hostPath, int hostError);

} // namespace platform::crt
