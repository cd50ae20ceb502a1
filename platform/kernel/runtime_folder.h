// The runtime folder: published ports, lock files and sockets of one user's device. It is
// ours or nothing: a folder (or an entry in it) that another user owns or may write could
// let that user put a pty of theirs in place of a published port, or hold our locks.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::kernel {

struct RuntimeFolderPlace {
    std::string path;
    // In a folder that every user may write (the temporary folder): the folder itself is
    // made, never its parents, and one found there already must be ours.
    bool inSharedFolder = false;
};

// $XDG_RUNTIME_DIR/forkline, else forkline-UID in the temporary folder.
RuntimeFolderPlace DefaultRuntimeFolder();

// Creates the folder (mode 0700; the parents too unless it lies in a shared folder), then
// checks what is there: a folder (no link) of this user that no other user may write, with
// only entries of this user that no other user may write. Gives it mode 0700, or 0710 and
// `portGroup` as its group, so that the group's members may reach the published ports but
// neither list nor change the folder. Returns why the folder is refused; empty when it may
// be used.
std::string PrepareRuntimeFolder(const RuntimeFolderPlace& place,
                                 std::optional<uint32_t> portGroup);

// Why an entry of the runtime folder (or the folder itself) may not be used: another owner,
// or write access for other users (a link's own mode means nothing); empty when it is ours.
std::string ForeignEntryProblem(const struct stat& status);

} // namespace platform::kernel
