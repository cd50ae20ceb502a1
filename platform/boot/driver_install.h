// Installing the driver libraries into the device root, the way a device image ships them.
#pragma once

#include <string>

namespace platform::boot {

// The folder of driver libraries that belongs to this libcoredll.so: "drivers" beside it, in
// the build tree and in an installation alike.
std::string DriverSourceFolder();

// Copies every "NAME.so" of `sourceFolder` to "<rootFolder>/NAME.dll" when that file is
// missing or differs; each copy is written to a temporary file and renamed into place, so a
// reader never sees half a library. Returns the number of files written.
int InstallDrivers(const std::string& sourceFolder, const std::string& rootFolder);

} // namespace platform::boot
