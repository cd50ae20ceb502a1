/*
 * Pins down the results of the calls that create, open, enumerate, delete and close registry keys,
 * including the exact error for bad paths, handles and pointers. The tests build small trees under
 * the predefined roots and look at them through handles or SubkeyNames. Some compare the complete
 * list of subkeys of a root, so they need a registry without keys from an earlier test.
 */
#include "registry_helpers.h"

#include <gtest/gtest.h>

using namespace registry_test;

TEST(RegistryKeys, CreateThenOpenWithOrWithoutLeadingBackslash) {
    HKEY created = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom4", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, 0, nullptr, &created, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(RegCloseKey(created), ERROR_SUCCESS);

    // One leading backslash is ignored, so this names the key made above and has to open it, not
    // create another.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"\\Drivers\\forkcom4", 0, nullptr, 0, 0, nullptr,
                              &created, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(created);

    // The last path was never created by itself: creating forkcom4 also made its missing parent.
    for (const WCHAR* path : {u"Drivers\\forkcom4", u"\\Drivers\\forkcom4", u"\\Drivers"}) {
        HKEY opened = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &opened), ERROR_SUCCESS);
        EXPECT_NE(opened, nullptr);
        EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
    }
}

TEST(RegistryKeys, MissingKeysAndMalformedPaths) {
    // Starts as a value other than null, so that the check below proves the failed open cleared
    // it.
    HKEY key = reinterpret_cast<HKEY>(0x1234);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Drivers\\BuiltIn", 0, 0, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    // An empty name in the middle, at the end and after the one permitted leading backslash, then
    // a control character as a name.
    const WCHAR* malformed[] = {u"Drivers\\\\x", u"Drivers\\", u"\\\\Drivers", u"a\\\x0001"};
    for (const WCHAR* path : malformed) {
        EXPECT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key), ERROR_INVALID_PARAMETER);
    }
    // The limit applies to a single name and not to the whole path: 256 units are refused, 255
    // accepted.
    const std::u16string tooLong(256, u'k');
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    const std::u16string longest(255, u'k');
    key = CreateKey(HKEY_CURRENT_USER, longest.c_str());
    EXPECT_NE(key, nullptr);
    RegCloseKey(key);
}

TEST(RegistryKeys, BadHandlesAndNullPointers) {
    HKEY key = nullptr;
    // The last handle lies in the number range of the predefined keys, yet must be refused and not
    // taken for a root.
    const HKEY bogus[] = {nullptr, reinterpret_cast<HKEY>(0x10002), reinterpret_cast<HKEY>(-1),
                          reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000005u))};
    for (HKEY handle : bogus) {
        EXPECT_EQ(RegOpenKeyExW(handle, u"x", 0, 0, &key), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyExW(handle, u"x", 0, nullptr, 0, 0, nullptr, &key, nullptr),
                  ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
        EXPECT_EQ(SetDword(handle, u"v", 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteKeyW(handle, u"x"), ERROR_INVALID_HANDLE);
    }
    // From here on the handle is valid, so the errors can only come from the null pointers.
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"x", 0, nullptr, 0, 0, nullptr, nullptr, nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, 0, nullptr, &key, nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"x", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);

    WCHAR name[8];
    DWORD length = 8;
    // The root has no subkeys at this point, so getting ERROR_INVALID_PARAMETER and not
    // ERROR_NO_MORE_ITEMS shows that the pointers are checked before the index.
    EXPECT_EQ(
        RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, nullptr, &length, nullptr, nullptr, nullptr, nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(
        RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr),
        ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeys, ClosedHandleIsInvalidAfterwards) {
    HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers");
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetDword(key, u"Index", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS); // predefined keys stay usable
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"Root", 1), ERROR_SUCCESS);
}

// Ignoring case goes beyond ASCII: the key is created with U+00C9 and found with U+00E9. Later
// spellings open the same key but never change the stored name.
TEST(RegistryKeys, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\Serial\u00C9"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"DRIVERS\\builtin\\SERIAL\u00E9", 0, 0, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"drivers\\BUILTIN", 0, nullptr, 0, 0, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(SubkeyNames(key), std::vector<std::u16string>{u"Serial\u00C9"});
    RegCloseKey(key);
    EXPECT_EQ(SubkeyNames(HKEY_LOCAL_MACHINE), std::vector<std::u16string>{u"Drivers"});
}

TEST(RegistryKeys, EnumerationFollowsOrderOfCreation) {
    HKEY builtIn = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn");
    for (const WCHAR* name : {u"Serial2", u"IrDA", u"Serial1", u"GPS Intermediate"}) {
        RegCloseKey(CreateKey(builtIn, name));
    }
    EXPECT_EQ(SubkeyNames(builtIn),
              (std::vector<std::u16string>{u"Serial2", u"IrDA", u"Serial1", u"GPS Intermediate"}));
    WCHAR name[256];
    DWORD length = 256;
    // The four subkeys have the indexes 0 to 3, so 4 is the first one past the end.
    EXPECT_EQ(RegEnumKeyExW(builtIn, 4, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(builtIn);
}

TEST(RegistryKeys, EnumerationReportsANameThatDoesNotFit) {
    HKEY parent = CreateKey(HKEY_LOCAL_MACHINE, u"P");
    RegCloseKey(CreateKey(parent, u"Serial"));
    WCHAR name[8];
    std::fill(std::begin(name), std::end(name), u'#');
    DWORD length = 6; // "Serial" needs 7 with its terminator
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(name[0], u'#');

    // Going in, the length counts the terminator, so "Serial" needs 7; coming out, it does not, so
    // 6 is returned.
    length = 7;
    WCHAR keyClass[4] = {u'#', u'#', u'#', u'#'};
    DWORD classLength = 4;
    FILETIME written{1, 1};
    EXPECT_EQ(RegEnumKeyExW(parent, 0, name, &length, nullptr, keyClass, &classLength, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(std::u16string(name), u"Serial");
    // CreateKey passes no class, so the class comes back as an empty string: length 0, with a
    // terminator written over the first '#'.
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(keyClass[0], 0);
    RegCloseKey(parent);
}

TEST(RegistryKeys, DeleteTakesTheSubkeysWithIt) {
    HKEY drivers = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers");
    RegCloseKey(CreateKey(drivers, u"forkcom1\\Sub\\Deeper"));
    RegCloseKey(CreateKey(drivers, u"forkcom2"));
    // Removes Sub and Deeper as well and finds the key in spite of the different case; the sibling
    // forkcom2 must remain.
    EXPECT_EQ(RegDeleteKeyW(drivers, u"FORKCOM1"), ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(drivers), std::vector<std::u16string>{u"forkcom2"});
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(drivers, u"forkcom1\\Sub", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(drivers, u"forkcom1"), ERROR_FILE_NOT_FOUND);
    // An empty path means the key behind the handle itself, here a predefined root, which cannot
    // be deleted.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u""), ERROR_ACCESS_DENIED);
    RegCloseKey(drivers);
}

// Handles outlive the key they refer to. After the delete, the handles of both the key and its
// child answer with ERROR_KEY_DELETED, not ERROR_INVALID_HANDLE, and each still has to be closed,
// which succeeds.
TEST(RegistryKeys, KeyDeletedWhileOpen) {
    HKEY parent = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom3");
    HKEY child = CreateKey(parent, u"Child");
    ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom3"), ERROR_SUCCESS);

    for (HKEY key : {parent, child}) {
        HKEY sub = nullptr;
        WCHAR name[16];
        DWORD length = 16;
        DWORD size = 0;
        EXPECT_EQ(SetDword(key, u"Index", 3), ERROR_KEY_DELETED);
        EXPECT_EQ(RegQueryValueExW(key, u"Index", nullptr, nullptr, nullptr, &size),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegCreateKeyExW(key, u"x", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
                  ERROR_KEY_DELETED);
        EXPECT_EQ(RegDeleteValueW(key, u"Index"), ERROR_KEY_DELETED);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    // A new key of the same name is a different key.
    HKEY again = CreateKey(HKEY_LOCAL_MACHINE, u"Drivers\\forkcom3");
    EXPECT_EQ(SetDword(again, u"Index", 3), ERROR_SUCCESS);
    RegCloseKey(again);
}

TEST(RegistryKeys, RootsAreSeparate) {
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, u"Software"));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, 0, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(RegistryKeys, DepthIsBounded) {
    std::u16string path = u"k";
    // One name is there already and the loop adds 511, so the key lies 512 levels deep, the most
    // that is allowed.
    for (int level = 1; level < 512; ++level) {
        path += u"\\k";
    }
    HKEY key = CreateKey(HKEY_CURRENT_USER, path.c_str());
    ASSERT_NE(key, nullptr);
    HKEY deeper = nullptr;
    // The path given here has a single name, so the refusal shows that depth is counted from the
    // root and not from the handle passed in.
    EXPECT_EQ(RegCreateKeyExW(key, u"one-too-many", 0, nullptr, 0, 0, nullptr, &deeper, nullptr),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
    // A single delete at the top has to take all 512 levels with it.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"k"), ERROR_SUCCESS);
}
