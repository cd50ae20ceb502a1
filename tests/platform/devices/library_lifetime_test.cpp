// A driver library stays loaded while anything may still call into it, and no longer: the
// last device of a library and the last file opened on it unload it.
#include <windows.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/drivers/test_drivers.h"

namespace {

// Whether the library file named `name` in the device root is mapped into this process.
bool Loaded(const std::string& name) {
    std::ifstream maps("/proc/self/maps");
    const std::string suffix = std::string(getenv("FORKLINE_ROOT")) + "/" + name;
    for (std::string line; std::getline(maps, line);) {
        if (line.size() >= suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

HANDLE Activate(const WCHAR* key) {
    return ActivateDeviceEx(key, nullptr, 0, nullptr);
}

} // namespace

TEST(DriverLibrary, TheLastDeviceOfALibraryUnloadsIt) {
    testing_support::WriteRecorderKey(u"Drivers\\rec1", 1);
    testing_support::WriteRecorderKey(u"Drivers\\rec2", 2);
    HANDLE first = Activate(u"Drivers\\rec1");
    HANDLE second = Activate(u"Drivers\\rec2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Loaded("recorder.dll"));
    ASSERT_TRUE(DeactivateDevice(first));
    EXPECT_TRUE(Loaded("recorder.dll"));
    ASSERT_TRUE(DeactivateDevice(second));
    EXPECT_FALSE(Loaded("recorder.dll"));
}

TEST(DriverLibrary, AFileOutlivingItsDeviceKeepsTheLibraryUntilClosed) {
    testing_support::WriteRecorderKey(u"Drivers\\rec1", 1);
    HANDLE device = Activate(u"Drivers\\rec1");
    ASSERT_NE(device, nullptr);
    HANDLE file = CreateFileW(u"COM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeactivateDevice(device));
    EXPECT_TRUE(Loaded("recorder.dll"));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(Loaded("recorder.dll"));
}

TEST(DriverLibrary, AFailedActivationLeavesNothingLoaded) {
    testing_support::WriteRecorderKey(u"Drivers\\rec1", 1, {{u"FailInit", 1}});
    EXPECT_EQ(Activate(u"Drivers\\rec1"), nullptr);
    EXPECT_FALSE(Loaded("recorder.dll"));
    testing_support::InstallTestDriver("incomplete");
    testing_support::WriteDriverKey(u"Drivers\\inc", 2, {}, "incomplete");
    EXPECT_EQ(Activate(u"Drivers\\inc"), nullptr);
    EXPECT_FALSE(Loaded("incomplete.dll"));
}
