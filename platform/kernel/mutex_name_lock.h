// The presence of a named mutex across the processes of one user: every process that has
// the name open holds a shared lock on a lock file of that name in the runtime folder.
// The locks belong to the open file, so they end with the process however it ends, and a
// stale file left behind blocks nobody.
#pragma once

#include <memory>
#include <string_view>

#include <windef.h>

namespace platform::kernel {

class MutexNameLock {
public:
    // Takes the name's lock. `existed` tells whether another process held it already.
    // Returns null with `error` set when the lock file cannot be used.
    static std::unique_ptr<MutexNameLock> Take(std::u16string_view name, bool& existed,
                                               DWORD& error);

    ~MutexNameLock();
    MutexNameLock(const MutexNameLock&) = delete;
    MutexNameLock& operator=(const MutexNameLock&) = delete;

private:
    explicit MutexNameLock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_;
};

} // namespace platform::kernel
