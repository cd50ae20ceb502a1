// The local heap. Blocks come from malloc/realloc (so leak checkers see them) and are
// recorded in a table, which lets LocalFree and LocalSize refuse pointers that are not
// live blocks instead of corrupting the host heap.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <host/kernel.h>
#include <winbase.h>

#include "kernel/entry_guard.h"
#include "kernel/injected_failure.h"

namespace platform::kernel {
namespace {

// The table maps each live block's address to the size last requested for it, not to the storage
// behind it. lock_ guards the table.
class LocalHeap {
public:
    void* Allocate(size_t bytes, bool zeroed) {
        void* block = zeroed ? calloc(1, Storage(bytes)) : malloc(Storage(bytes));
        if (block == nullptr) {
            return nullptr;
        }
        std::lock_guard guard(lock_);
        // The requested size is recorded, so a zero-byte block reports 0 although one byte was
        // allocated for it.
        sizes_[block] = bytes;
        return block;
    }

    // Moves the block when `mayMove`; otherwise only shrinks in place (a fixed block
    // cannot be known to grow where it stands). Returns null and keeps the old block on
    // failure.
    void* Reallocate(void* block, size_t bytes, bool mayMove, bool zeroGrowth) {
        // Held across realloc as well, so no other thread can free the block between the lookup
        // and the move, or record a new block at the old address before its entry is erased.
        std::lock_guard guard(lock_);
        auto found = sizes_.find(block);
        if (found == sizes_.end()) {
            return nullptr;
        }
        size_t oldBytes = found->second;
        if (!mayMove) {
            if (bytes > oldBytes) {
                return nullptr;
            }
            // Only the recorded size changes; the storage stays. A fixed block cut from 100 to 40
            // bytes is then refused 60, because 60 is compared with the recorded 40.
            found->second = bytes;
            return block;
        }
        void* moved = realloc(block, Storage(bytes));
        if (moved == nullptr) {
            return nullptr;
        }
        // Erase comes before the insertion: realloc may return the same address, and erasing
        // afterwards would then drop the live block's entry.
        sizes_.erase(found);
        sizes_[moved] = bytes;
        if (zeroGrowth && bytes > oldBytes) {
            // Growing from 8 to 20 bytes clears the 12 bytes from offset 8 and leaves the first 8
            // as they were.
            memset(static_cast<char*>(moved) + oldBytes, 0, bytes - oldBytes);
        }
        return moved;
    }

    bool Free(void* block) {
        {
            std::lock_guard guard(lock_);
            // The entry goes before the memory does. Were the block freed first, malloc could hand
            // its address to another thread, and this erase would remove that thread's new entry.
            if (sizes_.erase(block) == 0) {
                return false;
            }
        }
        free(block);
        return true;
    }

    // Success is reported apart from the size because 0 is a valid size for a live block.
    bool SizeOf(void* block, size_t& bytes) {
        std::lock_guard guard(lock_);
        auto found = sizes_.find(block);
        if (found == sizes_.end()) {
            return false;
        }
        bytes = found->second;
        return true;
    }

    bool IsLive(void* block) {
        size_t ignored = 0;
        return SizeOf(block, ignored);
    }

    size_t LiveBlocks() {
        std::lock_guard guard(lock_);
        return sizes_.size();
    }

private:
    // A zero-byte block is still a distinct live block.
    static size_t Storage(size_t bytes) { return bytes == 0 ? 1 : bytes; }

    std::mutex lock_;
    std::unordered_map<void*, size_t> sizes_;
};

LocalHeap& Heap() {
    // Never destroyed: blocks may be freed by threads still running at exit.
    static auto* heap = new LocalHeap;
    return *heap;
}

InjectedFailure& AllocationFailure() {
    static InjectedFailure failure;
    return failure;
}

constexpr UINT KnownFlags = LMEM_MOVEABLE | LMEM_ZEROINIT;

} // namespace
} // namespace platform::kernel

using platform::kernel::Heap;

WINBASEAPI HLOCAL WINAPI LocalAlloc(UINT flags, UINT bytes) try {
    if ((flags & ~platform::kernel::KnownFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* block = nullptr;
    // An injected failure skips the allocation and leaves `block` null, so it takes the same error
    // path as real exhaustion.
    if (!platform::kernel::AllocationFailure().ShouldFail()) {
        block = Heap().Allocate(bytes, (flags & LMEM_ZEROINIT) != 0);
    }
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return block;
} catch (...) {
    return platform::kernel::FailedCall<HLOCAL>(nullptr);
}

WINBASEAPI HLOCAL WINAPI LocalReAlloc(HLOCAL memory, UINT bytes, UINT flags) try {
    if ((flags & ~platform::kernel::KnownFlags) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Separates a pointer that is no live block from a failed resize, which Reallocate would both
    // report as null. It also comes before the countdown, so a bad pointer does not use up a
    // count.
    if (!Heap().IsLive(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* block = nullptr;
    if (!platform::kernel::AllocationFailure().ShouldFail()) {
        block = Heap().Reallocate(memory, bytes, (flags & LMEM_MOVEABLE) != 0,
                                  (flags & LMEM_ZEROINIT) != 0);
    }
    if (block == nullptr) {
        // Also the result of growing a block without LMEM_MOVEABLE. The old block is still live
        // and still the caller's to free.
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return block;
} catch (...) {
    return platform::kernel::FailedCall<HLOCAL>(nullptr);
}

// Null means success, and a refused pointer comes back unchanged. Freeing null succeeds without
// touching the last error.
WINBASEAPI HLOCAL WINAPI LocalFree(HLOCAL memory) try {
    if (memory == nullptr) {
        return nullptr;
    }
    if (!Heap().Free(memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return memory;
    }
    return nullptr;
} catch (...) {
    return platform::kernel::FailedCall(memory);
}

WINBASEAPI UINT WINAPI LocalSize(HLOCAL memory) try {
    size_t bytes = 0;
    if (!Heap().SizeOf(memory, bytes)) {
        SetLastError(ERROR_INVALID_HANDLE);
        // A live zero-byte block returns 0 too, but without setting the last error.
        return 0;
    }
    return static_cast<UINT>(bytes);
} catch (...) {
    return platform::kernel::FailedCall<UINT>(0);
}

WINBASEAPI void WINAPI HostFailLocalAllocation(DWORD nth) try {
    platform::kernel::AllocationFailure().Arm(nth);
} catch (...) {
    platform::kernel::FailedCall();
}

WINBASEAPI DWORD WINAPI HostLocalBlockCount(void) try {
    return static_cast<DWORD>(Heap().LiveBlocks());
} catch (...) {
    return platform::kernel::FailedCall<DWORD>(0);
}
