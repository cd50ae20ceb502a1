// Other processes' windows are known from the moment the library is loaded, so that even a
// process without windows of its own (a second instance looking for the first) finds them.
#include "automation/process_windows.h"

namespace {

struct ProviderRegistration {
    ProviderRegistration() {
        platform::user::SetRemoteWindowProvider(
            std::make_shared<platform::automation::ProcessWindows>());
    }
};

const ProviderRegistration registration;

} // namespace
