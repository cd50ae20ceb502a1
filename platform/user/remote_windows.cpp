#include "user/remote_windows.h"

#include <mutex>

namespace platform::user {
namespace {

struct ProviderSlot {
    std::mutex lock;
    std::shared_ptr<RemoteWindowProvider> provider;
};

ProviderSlot& Slot() {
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
    return Slot().provider;
}

} // namespace platform::user
