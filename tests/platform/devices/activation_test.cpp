// Activating and deactivating devices from their registry keys.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/drivers/test_drivers.h"

using testing::ElementsAre;
using testing_support::InstallTestDriver;
using testing_support::ReadRecorderLog;
using testing_support::WriteDriverKey;
using testing_support::WriteRecorderKey;

namespace {

// Stored as the last error before a call, so that the code read afterwards is known to come from
// that call and not from an earlier one.
const DWORD Marker = 0xdeadbeef;

// Creates the key if it is absent and otherwise opens it, so one value of an existing key can be
// replaced. The size is in bytes and includes the terminator: the text 7 takes (1 + 1) * 2 = 4
// bytes. A failed ASSERT leaves just this helper, not the test that called it.
void SetString(const std::u16string& key, const WCHAR* name, const std::u16string& value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(handle);
}

// Stores a REG_DWORD. The table of refused keys uses it to give Dll the wrong type.
void SetNumber(const std::u16string& key, const WCHAR* name, DWORD value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, 0, nullptr, &handle,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof(value));
    RegCloseKey(handle);
}

// Opens the key without creating it, so the key must have been written before.
void DeleteValue(const std::u16string& key, const WCHAR* name) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, 0, &handle), ERROR_SUCCESS);
    RegDeleteValueW(handle, name);
    RegCloseKey(handle);
}

// A device keeps its name until its handle goes to DeactivateDevice, so a test that activates one
// has to give it back.
HANDLE Activate(const std::u16string& key) {
    return ActivateDeviceEx(key.c_str(), nullptr, 0, nullptr);
}

// Finds out by opening the device and closing it at once. When the open fails, the last error is
// the one CreateFileW left, and callers may read it.
bool DeviceNameExists(const WCHAR* name) {
    HANDLE file = CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

} // namespace

TEST(ActivateDeviceEx, InitAndDeinitReachTheDriverOnceEach) {
    WriteRecorderKey(u"Drivers\\rec3", 3);
    HANDLE device = Activate(u"Drivers\\rec3");
    ASSERT_NE(device, nullptr);
    EXPECT_THAT(ReadRecorderLog(3), ElementsAre("COM_Init key=Drivers\\rec3"));

    EXPECT_TRUE(DeactivateDevice(device));
    // Reading does not empty the log, so the Init line appears again in front of the new one.
    EXPECT_THAT(ReadRecorderLog(3), ElementsAre("COM_Init key=Drivers\\rec3", "COM_Deinit"));

    SetLastError(Marker);
    // A handle is good for one deactivation. The log must still have two entries afterwards, which
    // shows that the driver was not called again.
    EXPECT_FALSE(DeactivateDevice(device));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(ReadRecorderLog(3).size(), 2u);
}

TEST(ActivateDeviceEx, TheNameIsReachableExactlyWhileActive) {
    WriteRecorderKey(u"Drivers\\rec4", 4);
    EXPECT_FALSE(DeviceNameExists(u"COM4:"));
    HANDLE device = Activate(u"Drivers\\rec4");
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(DeviceNameExists(u"COM4:"));
    EXPECT_TRUE(DeviceNameExists(u"com4:"));
    // Matching ignores case but is otherwise exact: a missing colon, an added zero, a leading
    // backslash or a trailing blank is refused. COM5: is well formed but belongs to no active
    // device.
    for (const WCHAR* notTheName : {u"COM4", u"COM04:", u"\\COM4:", u"COM4: ", u"COM5:"}) {
        SetLastError(Marker);
        EXPECT_EQ(CreateFileW(notTheName, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    ASSERT_TRUE(DeactivateDevice(device));
    SetLastError(Marker);
    EXPECT_FALSE(DeviceNameExists(u"COM4:"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ActivateDeviceEx, ActivatesAgainAfterDeactivation) {
    WriteRecorderKey(u"Drivers\\rec5", 5);
    for (int round = 0; round < 3; ++round) {
        HANDLE device = Activate(u"Drivers\\rec5");
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(DeviceNameExists(u"COM5:"));
        ASSERT_TRUE(DeactivateDevice(device));
    }
    std::vector<std::string> log = ReadRecorderLog(5);
    // The log runs on across the rounds, so it holds one COM_Deinit for each of the three.
    EXPECT_EQ(std::count(log.begin(), log.end(), "COM_Deinit"), 3);
}

TEST(ActivateDeviceEx, TwoDevicesOfOneLibraryLiveApart) {
    WriteRecorderKey(u"Drivers\\rec1", 1);
    WriteRecorderKey(u"Drivers\\rec2", 2);
    HANDLE first = Activate(u"Drivers\\rec1");
    HANDLE second = Activate(u"Drivers\\rec2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_TRUE(DeactivateDevice(first));
    // The library is still loaded for the second device.
    EXPECT_TRUE(DeviceNameExists(u"COM2:"));
    EXPECT_FALSE(DeviceNameExists(u"COM1:"));
    ASSERT_TRUE(DeactivateDevice(second));
}

TEST(ActivateDeviceEx, RefusesANameThatIsTaken) {
    // Both keys ask for index 6 and therefore for the same name, COM6:.
    WriteRecorderKey(u"Drivers\\recA", 6);
    WriteRecorderKey(u"Drivers\\recB", 6);
    HANDLE device = Activate(u"Drivers\\recA");
    ASSERT_NE(device, nullptr);
    SetLastError(Marker);
    EXPECT_EQ(Activate(u"Drivers\\recB"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_IN_USE));
    // Activating the same key a second time is refused for the same reason as a different key with
    // its name.
    SetLastError(Marker);
    EXPECT_EQ(Activate(u"Drivers\\recA"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_IN_USE));
    // Neither refusal reached the driver.
    EXPECT_THAT(ReadRecorderLog(6), ElementsAre("COM_Init key=Drivers\\recA"));
    ASSERT_TRUE(DeactivateDevice(device));
    // With the name free again, the key that was refused before now succeeds, so the refusal left
    // nothing behind that blocks it.
    HANDLE again = Activate(u"Drivers\\recB");
    EXPECT_NE(again, nullptr);
    DeactivateDevice(again);
}

// One way in which the key Drivers\bad can be unusable. The text labels the row and becomes part
// of the test name, prepare sets up the registry, and error is the code that the activation must
// leave.
struct RefusedKey {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*prepare)();
    DWORD error;
};

// Rows that delete or replace a value write a full key first, so that the one change is the cause
// of the refusal. A missing value gives ERROR_FILE_NOT_FOUND and a value of the wrong type or form
// gives ERROR_INVALID_DATA. The first row prepares nothing and relies on the key being absent when
// its test starts.
const RefusedKey refusedKeys[] = {
    {"no key", [] {}, ERROR_FILE_NOT_FOUND},
    {"no Dll",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         DeleteValue(u"Drivers\\bad", u"Dll");
     },
     ERROR_FILE_NOT_FOUND},
    {"no Prefix",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         DeleteValue(u"Drivers\\bad", u"Prefix");
     },
     ERROR_FILE_NOT_FOUND},
    {"no Index",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         DeleteValue(u"Drivers\\bad", u"Index");
     },
     ERROR_FILE_NOT_FOUND},
    {"Index above 9", [] { WriteRecorderKey(u"Drivers\\bad", 10); }, ERROR_INVALID_DATA},
    {"Index as a string",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         // The number itself would be acceptable; the string type is what gets refused.
         SetString(u"Drivers\\bad", u"Index", u"7");
     },
     ERROR_INVALID_DATA},
    {"Prefix of four letters",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         SetString(u"Drivers\\bad", u"Prefix", u"COMX");
     },
     ERROR_INVALID_DATA},
    {"Prefix that is no name",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         // Three characters long like COM, so the length cannot be the reason: the slash and the
         // backslash are.
         SetString(u"Drivers\\bad", u"Prefix", u"C/\\");
     },
     ERROR_INVALID_DATA},
    {"Dll as a number",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         SetNumber(u"Drivers\\bad", u"Dll", 1);
     },
     ERROR_INVALID_DATA},
    {"library missing",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         SetString(u"Drivers\\bad", u"Dll", u"\\missing.dll");
     },
     ERROR_MOD_NOT_FOUND},
    {"entry point missing",
     [] {
         InstallTestDriver("incomplete");
         WriteDriverKey(u"Drivers\\bad", 7, {}, "incomplete");
     },
     ERROR_PROC_NOT_FOUND},
    {"entry points of another prefix",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7);
         // GPS is a well-formed prefix, so the key itself passes. The activation fails later, when
         // the library has no functions under that prefix.
         SetString(u"Drivers\\bad", u"Prefix", u"GPS");
     },
     ERROR_PROC_NOT_FOUND},
    {"Init failing",
     [] {
         WriteRecorderKey(u"Drivers\\bad", 7, {{u"FailInit", 1}});
     },
     ERROR_GEN_FAILURE},
    {"Init failing with its own code",
     [] {
         // A code given by the driver comes through unchanged, whereas the row above names none
         // and ends in ERROR_GEN_FAILURE.
         WriteRecorderKey(u"Drivers\\bad", 7, {{u"FailInit", 1}, {u"FailError", 1234}});
     },
     1234},
};

// GoogleTest finds this function through the argument's type and prints the label instead of the
// raw bytes of the row.
void PrintTo(const RefusedKey& key, std::ostream* out) {
    *out << key.what;
}

class RefusedActivation : public testing::TestWithParam<RefusedKey> {};

TEST_P(RefusedActivation, ReturnsNullWithTheReason) {
    GetParam().prepare();
    SetLastError(Marker);
    EXPECT_EQ(Activate(u"Drivers\\bad"), nullptr);
    EXPECT_EQ(GetLastError(), GetParam().error);
    // An activation that fails late, for example in Init, must not leave the name behind.
    EXPECT_FALSE(DeviceNameExists(u"COM7:"));
}

INSTANTIATE_TEST_SUITE_P(ActivateDeviceEx, RefusedActivation, testing::ValuesIn(refusedKeys),
                         [](const testing::TestParamInfo<RefusedKey>& info) {
                             std::string name = info.param.what;
                             // Test names may not contain blanks, so "no Dll" becomes no_Dll.
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(ActivateDeviceEx, RefusesADllOutsideTheDeviceRoot) {
    InstallTestDriver("recorder");
    // The first three climb out with dots: the third goes down one level and up two. The last one
    // is an absolute path with forward slashes.
    const std::u16string escapes[] = {
        u"\\..\\recorder.dll",
        u"..\\recorder.dll",
        u"\\sub\\..\\..\\recorder.dll",
        std::u16string(u"/") + u"tmp/recorder.dll",
    };
    for (const std::u16string& dll : escapes) {
        WriteRecorderKey(u"Drivers\\escape", 8);
        SetString(u"Drivers\\escape", u"Dll", dll);
        SetLastError(Marker);
        EXPECT_EQ(Activate(u"Drivers\\escape"), nullptr);
        // No particular code is required, just that the call stored one and that it is not
        // success.
        EXPECT_NE(GetLastError(), Marker);
        EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    }
    // The log of index 8 stays empty, so no Init was reached through any of the paths.
    EXPECT_TRUE(ReadRecorderLog(8).empty());
}

TEST(ActivateDeviceEx, RefusesANullKey) {
    SetLastError(Marker);
    EXPECT_EQ(ActivateDeviceEx(nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DeactivateDevice, RefusesHandlesThatNameNoDevice) {
    // None of these came from ActivateDeviceEx. The last two could pass for addresses, and they
    // too must end in an error and not in a crash.
    const HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(4),
                            reinterpret_cast<HANDLE>(0x12345679)};
    for (HANDLE handle : bogus) {
        SetLastError(Marker);
        EXPECT_FALSE(DeactivateDevice(handle));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}
