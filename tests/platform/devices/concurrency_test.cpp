// The device manager under calls from many threads at once.
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/drivers/test_drivers.h"

// Eight keys carry the same index 4, so all eight activations compete for one device name. Exactly
// one thread may get a handle in each round; the other seven must get null and
// ERROR_DEVICE_IN_USE. Deactivating the winner at the end of a round frees the name for the next
// one.
TEST(DeviceManagerThreads, OneOfManyActivationsOfANameWins) {
    constexpr int Threads = 8;
    for (int key = 0; key < Threads; ++key) {
        testing_support::WriteRecorderKey(u"Drivers\\race" + std::u16string(1, u'0' + key), 4);
    }
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> winners{0};
        std::vector<HANDLE> devices(Threads, nullptr);
        std::vector<DWORD> errors(Threads, 0);
        std::vector<std::thread> threads;
        for (int key = 0; key < Threads; ++key) {
            threads.emplace_back([&, key] {
                std::u16string path = u"Drivers\\race" + std::u16string(1, u'0' + key);
                devices[key] = ActivateDeviceEx(path.c_str(), nullptr, 0, nullptr);
                // The last error belongs to the calling thread, so it has to be read here,
                // straight after the activation, and not after the join. Each thread writes only
                // its own slot of the two vectors, so they need no lock.
                errors[key] = GetLastError();
                if (devices[key] != nullptr) {
                    ++winners;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(winners.load(), 1);
        for (int key = 0; key < Threads; ++key) {
            if (devices[key] != nullptr) {
                EXPECT_TRUE(DeactivateDevice(devices[key]));
            } else {
                EXPECT_EQ(errors[key], static_cast<DWORD>(ERROR_DEVICE_IN_USE));
            }
        }
    }
}

// Four threads open, use and close COM5: in a loop while this thread activates and deactivates the
// device 50 times. A deactivation can fall between any two calls of a user, so the results of its
// transfers are not checked; what must hold is that every activation and deactivation succeeds.
TEST(DeviceManagerThreads, OpensAndCallsRacingDeactivationFailCleanly) {
    testing_support::WriteRecorderKey(u"Drivers\\rec5", 5);
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int user = 0; user < 4; ++user) {
        users.emplace_back([&] {
            while (!stop.load()) {
                HANDLE file = CreateFileW(u"COM5:", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
                // Expected whenever no device is active, such as between two rounds; the loop then
                // looks at the stop flag again and retries.
                if (file == INVALID_HANDLE_VALUE) {
                    continue;
                }
                DWORD count = 0;
                char buffer[8] = {};
                DCB dcb{};
                WriteFile(file, "12345678", 8, &count, nullptr);
                ReadFile(file, buffer, sizeof(buffer), &count, nullptr);
                GetCommState(file, &dcb);
                CloseHandle(file);
            }
        });
    }
    for (int round = 0; round < 50; ++round) {
        HANDLE device = ActivateDeviceEx(u"Drivers\\rec5", nullptr, 0, nullptr);
        ASSERT_NE(device, nullptr);
        std::this_thread::yield();
        ASSERT_TRUE(DeactivateDevice(device));
    }
    stop = true;
    for (std::thread& user : users) {
        user.join();
    }
}
