/*
 * Replaces the global operator new and delete with versions on malloc and free that can fail on
 * request. Every form of new shown here goes through Allocate, which counts down a per-thread
 * number set by FailNthAllocation.
 */
#include "support/failing_new.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so the platform's own threads allocate undisturbed.
thread_local unsigned countdown = 0;
thread_local bool failed = false;

void* Allocate(std::size_t size) {
    // With nth = 3, two allocations pass and the third throws; the countdown is then 0, so later
    // ones succeed again.
    if (countdown != 0 && --countdown == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

} // namespace

namespace testing_support {

void FailNthAllocation(unsigned nth) {
    countdown = nth;
    failed = false;
}

bool AllocationFailed() {
    return failed;
}

} // namespace testing_support

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The nothrow forms share the countdown but must turn the exception into null, as leaving a
    // noexcept function would terminate the process.
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
