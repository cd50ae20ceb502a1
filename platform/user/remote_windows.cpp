/*
 * Keeps one process-wide provider of other processes' windows behind a mutex and lets a host
 * supply it as plain C callbacks. HostSetRemoteWindowCallbacks wraps the function pointers and
 * their context in a CallbackProvider and installs it through SetRemoteWindowProvider. Callers
 * fetch it with GetRemoteWindowProvider, so calls into the host run outside the slot's lock.
 */
#include "user/remote_windows.h"
#include "kernel/entry_guard.h"

#include <iterator>
#include <mutex>

#include <host/user.h>

namespace platform::user {
namespace {

struct ProviderSlot {
    std::mutex lock;
    std::shared_ptr<RemoteWindowProvider> provider;
};

ProviderSlot& Slot() {
    // Built on first use and never deleted, so the slot stays usable while static destructors run
    // at exit.
    static auto* slot = new ProviderSlot;
    return *slot;
}

} // namespace

void SetRemoteWindowProvider(std::shared_ptr<RemoteWindowProvider> provider) {
    std::lock_guard guard(Slot().lock);
    Slot().provider = std::move(provider);
}

std::shared_ptr<RemoteWindowProvider> GetRemoteWindowProvider() {
    std::lock_guard guard(Slot().lock);
    // The copied pointer keeps the provider alive for the caller even if another thread replaces
    // it right after the lock is released.
    return Slot().provider;
}

} // namespace platform::user

namespace {

// A provider over the C callbacks of host/user.h.
class CallbackProvider : public platform::user::RemoteWindowProvider {
public:
    CallbackProvider(HOST_LIST_REMOTE_WINDOWS list, HOST_POST_REMOTE_MESSAGE post, void* context)
        : list_(list), post_(post), context_(context) {}

    std::vector<platform::user::RemoteWindow> ListRemoteWindows() override {
        constexpr DWORD Capacity = 256;
        std::vector<HOST_REMOTE_WINDOW> records(Capacity);
        DWORD count = list_ != nullptr ? list_(records.data(), Capacity, context_) : 0;
        std::vector<platform::user::RemoteWindow> windows;
        // The second bound covers a callback that reports more than the buffer holds: a count of
        // 300 still reads only records 0 to 255.
        for (DWORD index = 0; index < count && index < Capacity; ++index) {
            const HOST_REMOTE_WINDOW& record = records[index];
            size_t length = 0;
            // A title that fills its array has no terminator, so the array's size ends the scan
            // too.
            while (length < std::size(record.title) && record.title[length] != 0) {
                ++length;
            }
            windows.push_back(
                {record.handle, record.processId, std::u16string(record.title, length)});
        }
        return windows;
    }

    bool PostRemoteMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        return post_ != nullptr && post_(window, message, wParam, lParam, context_);
    }

private:
    HOST_LIST_REMOTE_WINDOWS list_;
    HOST_POST_REMOTE_MESSAGE post_;
    void* context_;
};

} // namespace

WINBASEAPI void WINAPI HostSetRemoteWindowCallbacks(HOST_LIST_REMOTE_WINDOWS list,
                                                    HOST_POST_REMOTE_MESSAGE post,
                                                    void* context) try {
    // One callback is enough to install a provider: without `list` it reports no windows, without
    // `post` it refuses every message.
    if (list == nullptr && post == nullptr) {
        platform::user::SetRemoteWindowProvider(nullptr);
        return;
    }
    platform::user::SetRemoteWindowProvider(
        std::make_shared<CallbackProvider>(list, post, context));
} catch (...) {
    platform::kernel::FailedCall();
}
