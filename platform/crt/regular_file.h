// Host files that the device reads and writes: opened without ever waiting for another
// process (a FIFO or a device planted at the path cannot hold the caller) and kept only when
// they are regular files.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// "a FIFO", "a folder", "a character device", ...: what a file of `mode` is, for messages
// that say why it was not taken for a regular file.
const char* FileKindName(mode_t mode);

// Opens `hostPath` with `flags` (the access mode, O_CREAT, O_TRUNC, O_APPEND; close-on-exec
// and no controlling terminal are added) and `mode` for a file it creates. Returns a
// blocking descriptor of a regular file, or -1 with errno set: EACCES for a file that is
// not regular, and then `problem` says what it is ("is a FIFO, not a regular file").
int OpenRegularFile(const std::string& hostPath, int flags, mode_t mode, std::string& problem);

} // namespace platform
