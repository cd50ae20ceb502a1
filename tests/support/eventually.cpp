/*
 * Polls a condition against a steady clock, which changes to the system time do not disturb.
 */
#include "support/eventually.h"

#include <thread>

namespace testing_support {

bool Eventually(const std::function<bool()>& condition,
                std::chrono::steady_clock::duration patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // One last try, since the condition may have come true after the loop tested it.
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testing_support
