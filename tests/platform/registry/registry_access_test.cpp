/*
 * Checks the two typed read functions against values written through the raw registry calls. A
 * read names a root, a path and a value, and gives the decoded content, or nullopt when the key or
 * value is missing, the type is wrong or a dword has too few bytes.
 */
#include "registry/registry.h"

#include "registry_helpers.h"

#include <gtest/gtest.h>

using namespace registry_test;
using platform::registry::ReadDwordValue;
using platform::registry::ReadStringValue;

TEST(RegistryAccess, ReadsDeviceKeyValues) {
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Serial1");
    SetBytes(key, u"Prefix", REG_SZ, StringBytes(u"COM"));
    SetBytes(key, u"Bare", REG_SZ, StringBytes(u"COM", false));
    // Three bytes hold one whole UTF-16 unit, 0x0041, and half of another; the string read drops
    // the half and gives "A".
    SetBytes(key, u"Odd", REG_SZ, {0x41, 0x00, 0x42});
    SetBytes(key, u"Binary", REG_BINARY, {1, 2, 3, 4});
    SetDword(key, u"Index", 258);
    SetBytes(key, u"Short", REG_DWORD, {1, 2});
    RegCloseKey(key);

    const std::u16string path = u"\\Drivers\\BuiltIn\\Serial1";
    // The path starts with a backslash and the name differs in case from the stored "Prefix";
    // neither may prevent a match.
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, path, u"prefix"), u"COM");
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, path, u"Bare"), u"COM");
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, path, u"Odd"), u"A");
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, path, u"Binary"), std::nullopt);
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, path, u"Missing"), std::nullopt);
    EXPECT_EQ(ReadStringValue(HKEY_LOCAL_MACHINE, u"Drivers\\Nothing", u"Prefix"), std::nullopt);
    EXPECT_EQ(ReadDwordValue(HKEY_LOCAL_MACHINE, path, u"Index"), 258u);
    EXPECT_EQ(ReadDwordValue(HKEY_LOCAL_MACHINE, path, u"Short"), std::nullopt);
    EXPECT_EQ(ReadDwordValue(HKEY_LOCAL_MACHINE, path, u"Prefix"), std::nullopt);
}
