// The registry file on the host: reading it whole, replacing it atomically, and moving a
// damaged one aside (never deleting it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::registry {

// <device root>/registry.reg
std::string RegistryFilePath();

// The largest registry file that is read or written: a device's registry is a few KiB, and
// this still holds several values of the largest size. Beyond it a file is no registry of
// the device's (reading a huge one whole took seconds and gigabytes at start).
constexpr size_t LargestRegistryFile = 8u << 20;

// NotRegular: the path holds a FIFO, a folder or the like, which is never opened for reading
// (`problem` says what it is); TooLarge: a file above LargestRegistryFile, which is not read
// (`problem` says so).
enum class FileRead { Read, Missing, NotRegular, TooLarge, Failed };
FileRead ReadWholeFile(const std::string& path, std::string& contents, std::string& problem);

// Writes `path`.new-PID, flushes it to the disk and renames it over `path`: a crash or a full
// disk leaves either the old file or the new one, never a mixture.
bool ReplaceFileAtomically(const std::string& path, std::string_view contents,
                           std::string& problem);

// Renames `path` to `path`.corrupt-N, N the first number not yet used; returns that name.
std::optional<std::string> MoveAside(const std::string& path, std::string& problem);

} // namespace platform::registry
