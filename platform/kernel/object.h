// Kernel objects and the process's handle table.
#pragma once

#include <memory>

#include <windef.h>

namespace platform::kernel {

// Anything a HANDLE can name. Objects are reference counted: the table holds one reference
// per handle, and every call that uses an object holds its own for the call's length, so
// closing a handle never frees an object under a call that is using it.
class Object {
public:
    virtual ~Object() = default;

    // The handle naming this object was closed. Called once, outside the table's lock,
    // while calls in flight may still hold references (device files close their open
    // context here, which ends the calls blocked in it).
    virtual void HandleClosed() {}
};

// Enters an object into the table. Returns NULL (with ERROR_NO_SYSTEM_RESOURCES) when the
// table is full.
HANDLE InsertHandle(std::shared_ptr<Object> object);

// The object behind a handle, or null when the handle names nothing.
std::shared_ptr<Object> ReferenceHandle(HANDLE handle);

template <typename Kind> std::shared_ptr<Kind> ReferenceHandleAs(HANDLE handle) {
    std::shared_ptr<Object> object = ReferenceHandle(handle);
    auto* kind = dynamic_cast<Kind*>(object.get());
    // Moved into the aliasing pointer: one reference count update per lookup, not three.
    return kind != nullptr ? std::shared_ptr<Kind>(std::move(object), kind) : nullptr;
}

// Removes a handle from the table and returns its object (null when it named nothing).
// The caller calls HandleClosed on it.
std::shared_ptr<Object> RemoveHandle(HANDLE handle);

} // namespace platform::kernel
