// A virtual port driven through the driver's entry points, with helpers that look at the
// records under the device's lock (the tests link the driver's sources).
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_context.h"
#include "forkcom.h"
#include "support/eventually.h"

namespace driver_test {

inline constexpr DWORD ErrorMarker = 0xdeadbeef;
using testing_support::Eventually;
using testing_support::Patience;

// The result of a call and the last-error code of the thread that made it.
struct CallResult {
    DWORD result;
    DWORD lastError;
};

// Runs a call on a thread of its own, with the last-error code set to the marker first.
inline std::future<CallResult> Start(std::function<DWORD()> call) {
    return std::async(std::launch::async, [call = std::move(call)] {
        SetLastError(ErrorMarker);
        const DWORD result = call();
        return CallResult{result, GetLastError()};
    });
}

inline CallResult Finish(std::future<CallResult>& call) {
    if (call.wait_for(Patience) != std::future_status::ready) {
        ADD_FAILURE() << "the call did not return";
        std::abort(); // a blocked thread cannot be joined; end the test process
    }
    return call.get();
}

inline OpenContext* Context(DWORD_PTR handle) {
    return AsOpenContext(handle);
}

// Reads fields of a live record under its device's lock.
template <typename Value>
Value UnderLock(DWORD_PTR handle, const std::function<Value(const OpenContext&)>& look) {
    OpenContext* context = Context(handle);
    EnterCriticalSection(&context->device->lock);
    Value value = look(*context);
    LeaveCriticalSection(&context->device->lock);
    return value;
}

inline DWORD RxCapacity(DWORD_PTR handle) {
    return UnderLock<DWORD>(handle, [](const OpenContext& c) { return c.rxCapacity; });
}
inline DWORD RxCount(DWORD_PTR handle) {
    return UnderLock<DWORD>(handle, [](const OpenContext& c) { return c.rxCount; });
}
inline bool ReadBlocked(DWORD_PTR handle) {
    return UnderLock<bool>(handle, [](const OpenContext& c) { return c.readBusy != 0; });
}
inline bool WriteBlocked(DWORD_PTR handle) {
    return UnderLock<bool>(handle, [](const OpenContext& c) { return c.writeBusy != 0; });
}
inline bool MaskWaitBlocked(DWORD_PTR handle) {
    return UnderLock<bool>(handle, [](const OpenContext& c) { return c.maskBusy != 0; });
}
inline bool HasPeer(DWORD_PTR handle) {
    return UnderLock<bool>(handle, [](const OpenContext& c) { return c.peer != nullptr; });
}

inline BOOL Control(DWORD_PTR context, DWORD code, const void* input, DWORD inputLength,
                    void* output = nullptr, DWORD outputLength = 0, DWORD* outputCount = nullptr) {
    return COM_IOControl(context, code, static_cast<PBYTE>(const_cast<void*>(input)), inputLength,
                         static_cast<PBYTE>(output), outputLength, outputCount);
}

inline BOOL SetTimeouts(DWORD_PTR context, const COMMTIMEOUTS& timeouts) {
    return Control(context, IOCTL_SERIAL_SET_TIMEOUTS, &timeouts, sizeof(timeouts));
}
inline BOOL SetWaitMask(DWORD_PTR context, DWORD mask) {
    return Control(context, IOCTL_SERIAL_SET_WAIT_MASK, &mask, sizeof(mask));
}
inline BOOL SetQueueSize(DWORD_PTR context, DWORD inQueue, DWORD outQueue) {
    const SERIAL_QUEUE_SIZES sizes{inQueue, outQueue};
    return Control(context, IOCTL_SERIAL_SET_QUEUE_SIZE, &sizes, sizeof(sizes));
}
inline BOOL Purge(DWORD_PTR context, DWORD flags) {
    return Control(context, IOCTL_SERIAL_PURGE, &flags, sizeof(flags));
}

// A wait-on-mask on its own thread; the result is the event word, or the marker when the
// request failed.
inline std::future<CallResult> StartMaskWait(DWORD_PTR context) {
    return Start([context] {
        DWORD events = ErrorMarker;
        DWORD count = 0;
        const BOOL ok = Control(context, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, &events,
                                sizeof(events), &count);
        return ok ? events : ErrorMarker;
    });
}

// Timeouts under which a read waits without limit for its first byte.
inline COMMTIMEOUTS BlockingReads() {
    return COMMTIMEOUTS{0, 0, 0, 0, 0};
}

inline std::vector<BYTE> Pattern(size_t size, BYTE seed = 0) {
    std::vector<BYTE> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<BYTE>(seed + i * 7 + i / 251);
    }
    return bytes;
}

inline DWORD WriteAll(DWORD_PTR context, const std::vector<BYTE>& bytes) {
    return COM_Write(context, bytes.data(), static_cast<DWORD>(bytes.size()));
}

inline std::vector<BYTE> ReadSome(DWORD_PTR context, DWORD count) {
    std::vector<BYTE> bytes(count);
    const DWORD got = COM_Read(context, bytes.data(), count);
    bytes.resize(got == 0xFFFFFFFFu ? 0 : got);
    return bytes;
}

// A device with up to two openers, all released at the end of the test.
class PortTest : public testing::Test {
protected:
    void SetUp() override {
        device_ = COM_Init(TEXT("Drivers\\forkcom3"), nullptr);
        ASSERT_NE(device_, 0u);
    }
    void TearDown() override {
        if (device_ != 0) {
            COM_Deinit(device_);
        }
    }

    DWORD_PTR Open() {
        const DWORD_PTR context = COM_Open(device_, 0, 0);
        EXPECT_NE(context, 0u);
        return context;
    }

    // Deinitialises the device now instead of at the end of the test.
    void Deinit() {
        EXPECT_TRUE(COM_Deinit(device_));
        device_ = 0;
    }

    DWORD_PTR device_ = 0;
};

// A device whose two openers, a_ and b_, are paired before each test.
class PairedPortTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        a_ = Open();
        b_ = Open();
        // Taken now: a test that deinitialises the device early still holds the lock after.
        lock_ = &AsDeviceContext(device_)->lock;
    }
    // The device's lock, held by the test thread to fix the order in which calls meet.
    CRITICAL_SECTION* Lock() { return lock_; }

    DWORD_PTR a_ = 0;
    DWORD_PTR b_ = 0;

private:
    CRITICAL_SECTION* lock_ = nullptr;
};

} // namespace driver_test
