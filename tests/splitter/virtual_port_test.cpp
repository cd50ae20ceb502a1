// The registry key of a virtual port and the activation probe.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "support/product/product_test.h"
#include "virtual_port.h"

namespace {

// Checks the registry values that RegisterVirtualPort writes, and that a probe without a key
// fails. ReadValue fetches a value with its type and byte count, the Expect helpers compare all
// three, and ExpectPortKey applies them to a whole port key. The tests then cover fresh keys, a
// damaged key and a missing one.
struct Value {
    DWORD type = REG_NONE;
    DWORD size = 0;
    BYTE data[256] = {};
};

Value ReadValue(const WCHAR* keyPath, const WCHAR* name) {
    Value value;
    HKEY key = nullptr;
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, 0, &key), ERROR_SUCCESS);
    // Goes in as the buffer's capacity and comes back as the number of bytes stored.
    value.size = sizeof(value.data);
    EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &value.type, value.data, &value.size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    return value;
}

void ExpectText(const Value& value, const WCHAR* text) {
    // The stored size counts the terminator: "COM" is 4 characters of 2 bytes, so 8.
    const DWORD size = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value.size, size);
    EXPECT_EQ(memcmp(value.data, text, size), 0);
}

void ExpectNumber(const Value& value, DWORD number) {
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_DWORD));
    // Stops here on a wrong size, so the copy below reads exactly one whole number.
    ASSERT_EQ(value.size, 4u);
    DWORD stored = 0;
    memcpy(&stored, value.data, sizeof(stored));
    EXPECT_EQ(stored, number);
}

void ExpectPortKey(int port) {
    WCHAR key[VirtualPortTextSize];
    FormatVirtualPortKey(key, VirtualPortTextSize, port);
    WCHAR friendlyName[VirtualPortTextSize];
    // The colon comes before the number here: port 9 gives "COM:9 Forkline", while its device name
    // is "COM9:".
    swprintf(friendlyName, VirtualPortTextSize, TEXT("COM:%d Forkline"), port);
    ExpectText(ReadValue(key, TEXT("Dll")), TEXT("\\forkcom.dll"));
    Value prefix = ReadValue(key, TEXT("Prefix"));
    EXPECT_EQ(prefix.size, 8u);
    ExpectText(prefix, TEXT("COM"));
    ExpectText(ReadValue(key, TEXT("FriendlyName")), friendlyName);
    ExpectNumber(ReadValue(key, TEXT("Index")), static_cast<DWORD>(port));
}

TEST(RegisterVirtualPort, WritesTheFourValuesWithTheirSizes) {
    RegisterVirtualPort(0);
    ExpectPortKey(0);
    RegisterVirtualPort(9);
    ExpectPortKey(9);
}

TEST(RegisterVirtualPort, RewritingAKeyRestoresItsValues) {
    RegisterVirtualPort(4);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Drivers\\forkcom4"), 0, 0, &key),
              ERROR_SUCCESS);
    // Differs from port 4's own index, so a registration that left an existing key alone would
    // fail.
    const DWORD wrongIndex = 7;
    ASSERT_EQ(RegSetValueExW(key, TEXT("Index"), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&wrongIndex), sizeof(wrongIndex)),
              ERROR_SUCCESS);
    RegCloseKey(key);
    RegisterVirtualPort(4);
    ExpectPortKey(4);
    // Still one key of that name among the drivers.
    HKEY drivers = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, TEXT("Drivers"), 0, 0, &drivers), ERROR_SUCCESS);
    int found = 0;
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // Reset on each pass, because the call replaces the capacity with the length of the name
        // found.
        DWORD length = 256;
        if (RegEnumKeyExW(drivers, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        // Registry key names ignore case, so the comparison does too.
        if (_wcsicmp(name, TEXT("forkcom4")) == 0) {
            ++found;
        }
    }
    RegCloseKey(drivers);
    EXPECT_EQ(found, 1);
}

// No test here registers port 6, so the activation finds no key.
TEST(ProbeVirtualPort, MissingKeyFailsWithItsDebugLine) {
    EXPECT_FALSE(ProbeVirtualPort(6));
    EXPECT_TRUE(product_test::DebugOutputContains("Fallo ActivateDeviceEx\n"));
}

} // namespace
