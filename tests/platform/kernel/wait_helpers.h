// Small helpers for kernel tests that need a second thread.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kernel_test {

// Polls `condition` until it holds or a generous deadline passes.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline DWORD ElapsedSince(DWORD startTick) {
    return GetTickCount() - startTick;
}

} // namespace kernel_test
