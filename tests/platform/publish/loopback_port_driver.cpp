// A small virtual port for the publisher's tests: two openers, each reading what the other
// wrote; reads return at once with what is there, WaitCommEvent(EV_RXCHAR) blocks until
// bytes are there, and a new mask, IOCTL_PSL_NOTIFY or a close ends a blocked wait.
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The port is a pair of ends sharing one Device: COM_Write appends to the received string of the
// opener in the other slot, and COM_Read takes from the front of the caller's own. The device's
// one mutex guards the slots, the strings and the abort counters; its one condition variable wakes
// the waiters, and each then checks its own opener again. Handles are plain pointers cast to
// DWORD_PTR: COM_Open and COM_Deinit need the one from COM_Init, the other calls one from
// COM_Open.
struct Opener {
    struct Device* device = nullptr;
    std::string received;
    unsigned abortGeneration = 0;
    bool closed = false;
};

struct Device {
    std::mutex lock;
    std::condition_variable changed;
    // A null slot is free. Closing empties the slot, and the next open puts a new Opener there, so
    // no unread bytes pass from one opener to the next.
    Opener* openers[2] = {nullptr, nullptr};
    // Every opener there ever was, freed with the device, so that a wait that is just
    // waking never touches freed memory.
    std::vector<std::unique_ptr<Opener>> all;
};

// Null when the other slot is empty. The caller holds the device's lock, since opens and closes
// change the slots.
Opener* PeerOf(Opener* opener) {
    Device* device = opener->device;
    return device->openers[0] == opener ? device->openers[1] : device->openers[0];
}

BOOL WaitOnMask(Opener* opener, PBYTE output, DWORD outputSize, PDWORD outputCount) {
    if (output == nullptr || outputSize < sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Device* device = opener->device;
    std::unique_lock guard(device->lock);
    // The wait compares against the count at its own start, so an abort ends the waits already
    // blocked and leaves later ones alone, with no flag to reset. If the count is 4 here and an
    // Abort makes it 5, this wait ends; one begun afterwards starts from 5 and blocks.
    const unsigned generation = opener->abortGeneration;
    device->changed.wait(guard, [&] {
        return !opener->received.empty() || opener->abortGeneration != generation || opener->closed;
    });
    // Bytes win over an abort: a wait that is aborted while bytes are pending still reports them.
    // Only an empty string means that the wait was ended without an event.
    if (opener->received.empty()) {
        SetLastError(ERROR_SUCCESS);
        return FALSE;
    }
    DWORD events = EV_RXCHAR;
    memcpy(output, &events, sizeof events);
    if (outputCount != nullptr) {
        *outputCount = sizeof events;
    }
    return TRUE;
}

// Must be called without the device's lock, which it takes itself. The notify reaches both
// openers' waits, but only this opener's count has changed, so the peer's wait goes back to sleep.
void Abort(Opener* opener) {
    std::lock_guard guard(opener->device->lock);
    ++opener->abortGeneration;
    opener->device->changed.notify_all();
}

} // namespace

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Init(LPCWSTR, LPCVOID) {
    return reinterpret_cast<DWORD_PTR>(new Device);
}

extern "C" __attribute__((visibility("default"))) BOOL COM_Deinit(DWORD_PTR handle) {
    delete reinterpret_cast<Device*>(handle);
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) DWORD_PTR COM_Open(DWORD_PTR handle, DWORD,
                                                                     DWORD) {
    auto* device = reinterpret_cast<Device*>(handle);
    std::lock_guard guard(device->lock);
    for (Opener*& slot : device->openers) {
        if (slot == nullptr) {
            device->all.push_back(std::make_unique<Opener>());
            slot = device->all.back().get();
            slot->device = device;
            return reinterpret_cast<DWORD_PTR>(slot);
        }
    }
    // Both slots are taken: a third opener gets the handle 0 and the error code.
    SetLastError(ERROR_NO_SYSTEM_RESOURCES);
    return 0;
}

extern "C" __attribute__((visibility("default"))) BOOL COM_Close(DWORD_PTR handle) {
    auto* opener = reinterpret_cast<Opener*>(handle);
    Device* device = opener->device;
    {
        // The lock ends with this block, before the return. A waiter woken by the notify needs the
        // same lock to see that its opener is closed.
        std::lock_guard guard(device->lock);
        for (Opener*& slot : device->openers) {
            if (slot == opener) {
                slot = nullptr;
            }
        }
        opener->closed = true;
        device->changed.notify_all();
    }
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) DWORD COM_Read(DWORD_PTR handle, LPVOID buffer,
                                                                 DWORD count) {
    auto* opener = reinterpret_cast<Opener*>(handle);
    std::lock_guard guard(opener->device->lock);
    // Never waits: with 4 bytes received, a read of 10 returns 4 and a read after that returns 0.
    DWORD taken = std::min<DWORD>(count, static_cast<DWORD>(opener->received.size()));
    memcpy(buffer, opener->received.data(), taken);
    opener->received.erase(0, taken);
    return taken;
}

extern "C" __attribute__((visibility("default"))) DWORD COM_Write(DWORD_PTR handle, LPCVOID bytes,
                                                                  DWORD count) {
    auto* opener = reinterpret_cast<Opener*>(handle);
    std::lock_guard guard(opener->device->lock);
    // Without a peer the bytes are dropped, yet the full count is returned below, so a writer
    // can't tell that nobody is on the other end.
    if (Opener* peer = PeerOf(opener)) {
        peer->received.append(static_cast<const char*>(bytes), count);
        opener->device->changed.notify_all();
    }
    return count;
}

extern "C" __attribute__((visibility("default"))) BOOL COM_IOControl(DWORD_PTR handle, DWORD code,
                                                                     PBYTE input, DWORD inputSize,
                                                                     PBYTE output, DWORD outputSize,
                                                                     PDWORD outputCount) {
    auto* opener = reinterpret_cast<Opener*>(handle);
    switch (code) {
    case IOCTL_SERIAL_WAIT_ON_MASK:
        return WaitOnMask(opener, output, outputSize, outputCount);
    // The mask itself is not looked at or kept: any value ends a blocked wait, and later waits
    // still report EV_RXCHAR.
    case IOCTL_SERIAL_SET_WAIT_MASK:
        Abort(opener);
        return TRUE;
    case IOCTL_PSL_NOTIFY:
        Abort(opener);
        return FALSE;
    // Other control codes succeed without doing anything, and the output buffer is left as it was.
    default:
        return TRUE;
    }
}
