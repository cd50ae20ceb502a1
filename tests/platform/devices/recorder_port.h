// A recorder device activated as COM3: with one file open on it, for the file and serial
// function tests.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/drivers/test_drivers.h"

class RecorderPort : public testing::Test {
protected:
    static constexpr DWORD Index = 3;
    static constexpr DWORD Marker = 0xdeadbeef;

    void Activate(const std::vector<std::pair<std::u16string, DWORD>>& script = {}) {
        testing_support::WriteRecorderKey(u"Drivers\\rec3", Index, script);
        device_ = ActivateDeviceEx(u"Drivers\\rec3", nullptr, 0, nullptr);
        ASSERT_NE(device_, nullptr);
    }

    void Open() {
        file_ = CreateFileW(u"COM3:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
        ASSERT_NE(file_, INVALID_HANDLE_VALUE);
    }

    void SetUp() override {
        Activate();
        Open();
    }

    void TearDown() override {
        if (file_ != INVALID_HANDLE_VALUE) {
            CloseHandle(file_);
        }
        if (device_ != nullptr) {
            DeactivateDevice(device_);
        }
    }

    // The recorder's lines since the last call.
    std::vector<std::string> NewCalls() {
        std::vector<std::string> log = testing_support::ReadRecorderLog(Index);
        std::vector<std::string> fresh(log.begin() + static_cast<std::ptrdiff_t>(seen_), log.end());
        seen_ = log.size();
        return fresh;
    }

    // True once the recorder wrote `line` after the lines NewCalls returned so far.
    bool CalledSinceSeen(const std::string& line) {
        std::vector<std::string> log = testing_support::ReadRecorderLog(Index);
        for (size_t i = seen_; i < log.size(); ++i) {
            if (log[i] == line) {
                return true;
            }
        }
        return false;
    }

    HANDLE device_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    size_t seen_ = 0;
};
